// The wave-in device of Windows itself (winmm's waveIn calls). It keeps a few buffers of its own
// queued with the system and copies each one the system hands back, only the bytes it recorded
// (a buffer returned by waveInReset is often part filled), into a frame ring that the shared
// buffer queue reads. The caller's buffers never reach the system. No Windows header leaks out of
// here, so the driver on our wave-in interface can include this beside its own types.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/FrameRing.h"

namespace qh {

class CWinWaveInDevice {
public:
    // Called on the device's thread: frames reached the ring; the device failed for good.
    using Notify = void (*)(void* pUser);

    // The system's capture devices, numbered from 0, and their names (UTF-8, cut to fit cap).
    static unsigned Count();
    // Open's device number for the system's choice of input (the wave mapper).
    static constexpr unsigned kMapper = 0xFFFFFFFFu;
    static bool Name(unsigned nDevice, char* pszOut, std::size_t cap);

    CWinWaveInDevice(CFrameRing& ring, Notify pfnArrived, Notify pfnLost, void* pUser);
    ~CWinWaveInDevice();  // closes
    CWinWaveInDevice(const CWinWaveInDevice&) = delete;
    CWinWaveInDevice& operator=(const CWinWaveInDevice&) = delete;

    // PCM of the ring's frame size; nBufferFrames per system buffer, nBuffers of them. Returns
    // the system's error code (0 on success).
    unsigned Open(unsigned nDevice, unsigned nRate, unsigned nBits, unsigned nChannels,
                  unsigned nBufferFrames, unsigned nBuffers);
    unsigned Start();
    // A running device that hands no buffer back for this long has failed (0: never). Set
    // before Start.
    void SetNoDataTimeout(int ms);
    // Ends the capture; every frame recorded before it is in the ring when it returns.
    void Stop();
    void Close();
    // Frames recorded that did not fit the ring.
    std::uint64_t LostFrames() const;
    // Frames recorded since the device was opened (those in the ring and the lost ones).
    std::uint64_t RecordedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace qh
