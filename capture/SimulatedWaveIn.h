// A wave-in driver with no hardware: each device produces a chosen signal, paced in real time or
// as fast as the consumer takes it, and can be told to fail. Tests and benchmarks capture from it.
// The stream is the device's side only: its buffers go through the shared buffer queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/BufferQueue.h"
#include "capture/SimulatedSignals.h"
#include "capture/WaveInApi.h"

namespace qh {

enum class SimPacing { RealTime, AsFastAsPossible };

struct SimDeviceConfig {
    std::string name = "Simulated input";
    SimSignal signal = SimSignal::Silence;
    double frequency = 1000.0;  // Sine
    double amplitude = 0.5;     // Sine, linear, 1.0 = full scale
    std::string wavPath;        // WavFile
    bool loopWav = false;
    SimPacing pacing = SimPacing::AsFastAsPossible;
    // RealTime: seconds of sound the device holds for a late consumer; what is older is dropped
    // and counted as lost frames, as a real device's ring overflows. 0 = it holds everything.
    double ringSeconds = 0.0;

    // Faults.
    bool failOpen = false;    // Open returns an error
    bool failStart = false;   // Start returns an error
    int failAddBufferAt = 0;  // the n-th AddBuffer (1-based) fails; 0 = never
    // After this many frames the device is lost: MM_WIM_DEVICELOST, no more buffers. 0 = never.
    std::uint64_t loseAfterFrames = 0;
    // At the loss, the buffer being filled comes back holding the frames up to it (as real
    // drivers hand it back) before the notice; otherwise the last buffer is the last whole one.
    bool partialBufferAtLoss = false;
    std::uint64_t lostFramesReported = 0;  // what LostFrames() reports, to test overrun display
    // RealTime: a source the server suspends for a while. At frame suspendAtFrame the device
    // delivers nothing for suspendFrames frames' time; then it goes on with the sound of the
    // moment, the frames of the silence counted as lost, as the sound-server driver counts a
    // silence from the time that passed. 0 frames = never.
    std::uint64_t suspendAtFrame = 0;
    std::uint64_t suspendFrames = 0;
};

class CSimulatedStream;

class CSimulatedWaveInDriver : public CWaveInDriver {
public:
    explicit CSimulatedWaveInDriver(std::vector<SimDeviceConfig> devices);
    ~CSimulatedWaveInDriver() override;

    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) override;
    MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, WAVEINPROC pfnCallback,
                  DWORD_PTR dwInstance) override;
    MMRESULT Close(HWAVEIN hwi) override;

    // The configuration of device id; changes apply to the next Open (faults: at once).
    SimDeviceConfig& Device(UINT id) { return m_devices.at(id); }
    // The stream opened last and not yet closed, or nullptr.
    CSimulatedStream* OpenStream() const { return m_open.load(); }
    int OpenCount() const { return m_nOpens.load(); }

private:
    std::vector<SimDeviceConfig> m_devices;
    std::atomic<CSimulatedStream*> m_open{nullptr};
    std::atomic<int> m_nOpens{0};
};

class CSimulatedStream : public CWaveInStream, private CFrameSource {
public:
    CSimulatedStream(const SimDeviceConfig& config, const WAVEFORMATEX& format,
                     WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    ~CSimulatedStream() override;

    MMRESULT AddBuffer(WAVEHDR* hdr) override;
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    std::uint64_t LostFrames() const override;
    bool PacedByConsumer() const override { return m_config.pacing == SimPacing::AsFastAsPossible; }

    // Observation and control for tests.
    int QueuedBuffers() const;
    std::uint64_t FramesProduced() const { return m_framesProduced.load(); }
    std::uint64_t BuffersFilled() const { return m_queue.Delivered(); }
    bool IsRunning() const;
    void LoseDevice();  // the device disappears now
    void SetLostFrames(std::uint64_t n) { m_lostFrames = n; }  // what LostFrames() reports now
    // Blocks until at least n buffers were handed back or the timeout passed; true if reached.
    bool WaitForBuffers(std::uint64_t n, int timeoutMs) const;
    void Notify(UINT uMsg, DWORD_PTR p1);  // sends a message to the callback (driver's use)

private:
    // The device's side, called by the queue's delivery thread.
    std::size_t Available(std::size_t wanted) override;
    std::size_t Read(void* dst, std::size_t frames) override;
    std::size_t Discard() override { return 0; }
    bool Ended(std::size_t wanted) override;
    Clock::time_point ReadyAt(std::size_t wanted) override;

    // With m_mutex held.
    std::size_t AvailableNow(std::size_t wanted, Clock::time_point now) const;
    Clock::time_point DueTime(std::uint64_t frame) const;  // when a frame has been "captured"
    bool SuspensionAhead() const;  // a suspension is configured and not yet over

    SimDeviceConfig m_config;
    WAVEFORMATEX m_format;
    std::vector<std::int16_t> m_wav;  // interleaved stereo frames of the WavFile signal
    SignalParams m_signal;

    mutable std::mutex m_mutex;  // the device state below; taken inside the queue's lock
    bool m_started = false;
    bool m_lost = false;       // at the loss point, or pulled out
    bool m_pulledOut = false;  // LoseDevice
    int m_nAddBuffer = 0;
    Clock::time_point m_epoch{};  // RealTime: when frame m_epochFrame was due
    std::uint64_t m_epochFrame = 0;
    std::atomic<std::uint64_t> m_framesProduced{0};
    std::atomic<std::uint64_t> m_lostFrames{0};  // what LostFrames() reports, beside the queue's
    bool m_bSuspensionOver = false;

    CBufferQueue m_queue;
};

}  // namespace qh
