// A wave-in driver with no hardware: each device produces a chosen signal, paced in real time or
// as fast as the consumer takes it, and can be told to fail. Tests and benchmarks capture from it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/WaveInApi.h"

namespace qh {

enum class SimSignal {
    Silence,   // digital zero (128 for 8-bit)
    Sine,      // frequency/amplitude below, same on both channels
    Counting,  // frame k: left = k, right = ~k, wrapped to the sample width (see CountingSample)
    WavFile,   // a 16-bit PCM WAV file (mono or stereo), then silence, or looped
};

enum class SimPacing { RealTime, AsFastAsPossible };

struct SimDeviceConfig {
    std::string name = "Simulated input";
    SimSignal signal = SimSignal::Silence;
    double frequency = 1000.0;  // Sine
    double amplitude = 0.5;     // Sine, linear, 1.0 = full scale
    std::string wavPath;        // WavFile
    bool loopWav = false;
    SimPacing pacing = SimPacing::AsFastAsPossible;

    // Faults.
    bool failOpen = false;    // Open returns an error
    bool failStart = false;   // Start returns an error
    int failAddBufferAt = 0;  // the n-th AddBuffer (1-based) fails; 0 = never
    // After this many frames the device is lost: MM_WIM_DEVICELOST, no more buffers. 0 = never.
    std::uint64_t loseAfterFrames = 0;
    std::uint64_t lostFramesReported = 0;  // what LostFrames() reports, to test overrun display
};

// The integer sample that the counting signal holds for frame k and channel ch, at a width.
// For 8 bits the value is unsigned (0..255); for 16 and 24 bits it is signed.
std::int32_t CountingSample(std::uint64_t k, int ch, int nBitsPerSample);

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

class CSimulatedStream : public CWaveInStream {
public:
    CSimulatedStream(const SimDeviceConfig& config, const WAVEFORMATEX& format,
                     WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    ~CSimulatedStream() override;

    MMRESULT AddBuffer(WAVEHDR* hdr) override;
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    std::uint64_t LostFrames() const override;

    // Observation and control for tests.
    int QueuedBuffers() const;
    std::uint64_t FramesProduced() const { return m_framesProduced.load(); }
    std::uint64_t BuffersFilled() const { return m_buffersFilled.load(); }
    bool IsRunning() const { return m_running.load(); }
    void LoseDevice();  // the device disappears now
    void SetLostFrames(std::uint64_t n) { m_lostFrames = n; }  // what LostFrames() reports now
    // Blocks until at least n buffers were handed back or the timeout passed; true if reached.
    bool WaitForBuffers(std::uint64_t n, int timeoutMs) const;
    void Notify(UINT uMsg, DWORD_PTR p1);  // sends a message to the callback (driver's use)

private:
    void Run();
    void Fill(WAVEHDR* hdr);
    bool LoadWav();

    SimDeviceConfig m_config;
    WAVEFORMATEX m_format;
    WAVEINPROC m_pfnCallback;
    DWORD_PTR m_dwInstance;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::deque<WAVEHDR*> m_queue;
    bool m_started = false;
    bool m_quit = false;
    bool m_lost = false;
    bool m_lostSent = false;
    bool m_inCallback = false;
    int m_nAddBuffer = 0;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint64_t> m_framesProduced{0};
    std::atomic<std::uint64_t> m_buffersFilled{0};
    std::atomic<std::uint64_t> m_lostFrames{0};
    std::vector<std::int16_t> m_wav;  // interleaved stereo frames of the WavFile signal
    std::size_t m_wavPos = 0;
    std::thread m_thread;
};

}  // namespace qh
