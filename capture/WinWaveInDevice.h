// The system's own wave-in device (winmm's waveIn calls), all that talks to it. It keeps a few
// buffers of its own queued with the system and, on its thread (`qh-wavein`), hands the sink
// each one the system gives back: only the whole frames it recorded (a buffer returned by
// waveInReset is often part filled), then queues it again. Windows' headers declare record
// types of the same names as our wave-in interface, so none of them leaks out of here and the
// sink sees plain bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qh {

class CWinWaveInDevice {
public:
    // Called on the device's thread, one buffer at a time.
    class ISink {
    public:
        // frames whole frames the system recorded, at data (valid only during the call).
        virtual void Captured(const void* data, std::size_t frames) = 0;
        // The device failed for good (refused a buffer, or handed nothing back for too long).
        virtual void Failed() = 0;

    protected:
        ~ISink() = default;
    };

    // The system's capture devices, numbered from 0, and their names in UTF-8.
    static unsigned Count();
    static bool Name(unsigned nDevice, std::string* pUtf8);
    // Open's device number for the system's choice of input (the wave mapper).
    static constexpr unsigned kMapper = 0xFFFFFFFFu;

    explicit CWinWaveInDevice(ISink& sink);
    ~CWinWaveInDevice();  // closes
    CWinWaveInDevice(const CWinWaveInDevice&) = delete;
    CWinWaveInDevice& operator=(const CWinWaveInDevice&) = delete;

    // PCM; nBufferFrames per system buffer, nBuffers of them. Returns the system's error code
    // (0 on success).
    unsigned Open(unsigned nDevice, unsigned nRate, unsigned nBits, unsigned nChannels,
                  unsigned nBufferFrames, unsigned nBuffers);
    unsigned Start();
    // A running device that hands no buffer back for this long has failed (0: never). Set
    // before Start.
    void SetNoDataTimeout(int ms);
    // Ends the capture; every frame recorded before it has reached the sink when it returns.
    void Stop();
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace qh
