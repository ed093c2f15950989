#include "capture/SimulatedWaveIn.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qh {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::int32_t Quantize(double v, int bits) {
    v = std::clamp(v, -1.0, 1.0);
    switch (bits) {
        case 8:
            return static_cast<std::int32_t>(std::lround(v * 127.0 + 128.0));
        case 24:
            return static_cast<std::int32_t>(std::lround(v * 8388607.0));
        default:
            return static_cast<std::int32_t>(std::lround(v * 32767.0));
    }
}

void StoreSample(unsigned char* p, std::int32_t s, int bits) {
    switch (bits) {
        case 8:
            p[0] = static_cast<unsigned char>(s);
            break;
        case 16:
            p[0] = static_cast<unsigned char>(s & 0xFF);
            p[1] = static_cast<unsigned char>((s >> 8) & 0xFF);
            break;
        case 24:
            p[0] = static_cast<unsigned char>(s & 0xFF);
            p[1] = static_cast<unsigned char>((s >> 8) & 0xFF);
            p[2] = static_cast<unsigned char>((s >> 16) & 0xFF);
            break;
        default:
            break;
    }
}

std::uint32_t ReadLe(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::int32_t CountingSample(std::uint64_t k, int ch, int nBitsPerSample) {
    const std::uint64_t v = ch == 0 ? k : ~k;
    switch (nBitsPerSample) {
        case 8:
            return static_cast<std::int32_t>(v & 0xFF);
        case 24: {
            const auto u = static_cast<std::int32_t>(v & 0xFFFFFF);
            return u >= 0x800000 ? u - 0x1000000 : u;
        }
        default:
            return static_cast<std::int16_t>(v & 0xFFFF);
    }
}

// ---- driver ----

CSimulatedWaveInDriver::CSimulatedWaveInDriver(std::vector<SimDeviceConfig> devices)
    : m_devices(std::move(devices)) {}

CSimulatedWaveInDriver::~CSimulatedWaveInDriver() = default;

UINT CSimulatedWaveInDriver::GetNumDevs() {
    return static_cast<UINT>(m_devices.size());
}

MMRESULT CSimulatedWaveInDriver::GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) {
    if (uDeviceID >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    if (pwic == nullptr)
        return MMSYSERR_INVALPARAM;
    std::memset(pwic, 0, sizeof(*pwic));
    std::snprintf(pwic->szPname, sizeof(pwic->szPname), "%s", m_devices[uDeviceID].name.c_str());
    pwic->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveInDriver::Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                                      WAVEINPROC pfnCallback, DWORD_PTR dwInstance) {
    if (phwi == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    if (uDeviceID >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    const SimDeviceConfig& cfg = m_devices[uDeviceID];
    if (cfg.failOpen)
        return MMSYSERR_ERROR;
    const int bits = pwfx->wBitsPerSample;
    if (pwfx->nChannels != 2 || (bits != 8 && bits != 16 && bits != 24) ||
        pwfx->nSamplesPerSec == 0)
        return WAVERR_BADFORMAT;
    auto* s = new CSimulatedStream(cfg, *pwfx, pfnCallback, dwInstance);
    *phwi = s;
    m_open = s;
    ++m_nOpens;
    s->Notify(MM_WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveInDriver::Close(HWAVEIN hwi) {
    auto* s = static_cast<CSimulatedStream*>(hwi);
    if (s == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (s->QueuedBuffers() > 0)
        return WAVERR_STILLPLAYING;
    s->Notify(MM_WIM_CLOSE, 0);
    CSimulatedStream* expected = s;
    m_open.compare_exchange_strong(expected, nullptr);
    delete s;
    return MMSYSERR_NOERROR;
}

// ---- stream ----

CSimulatedStream::CSimulatedStream(const SimDeviceConfig& config, const WAVEFORMATEX& format,
                                   WAVEINPROC pfnCallback, DWORD_PTR dwInstance)
    : m_config(config),
      m_format(format),
      m_pfnCallback(pfnCallback),
      m_dwInstance(dwInstance),
      m_lostFrames(config.lostFramesReported) {
    if (m_config.signal == SimSignal::WavFile && !LoadWav())
        m_wav.clear();
    m_thread = std::thread([this] { Run(); });
}

CSimulatedStream::~CSimulatedStream() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void CSimulatedStream::Notify(UINT uMsg, DWORD_PTR p1) {
    if (m_pfnCallback != nullptr)
        m_pfnCallback(this, uMsg, m_dwInstance, p1, 0);
}

MMRESULT CSimulatedStream::AddBuffer(WAVEHDR* hdr) {
    if (hdr == nullptr)
        return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (hdr->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nAddBuffer;
    if (m_config.failAddBufferAt > 0 && m_nAddBuffer == m_config.failAddBufferAt)
        return MMSYSERR_NOMEM;
    if (m_lost)
        return MMSYSERR_ERROR;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    hdr->dwBytesRecorded = 0;
    m_queue.push_back(hdr);
    m_cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedStream::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_config.failStart || m_lost)
        return MMSYSERR_ERROR;
    m_started = true;
    m_running = true;
    m_cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedStream::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_running = false;
    m_cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedStream::Reset() {
    std::deque<WAVEHDR*> returned;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started = false;
        m_running = false;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_inCallback; });
        returned.swap(m_queue);
        for (WAVEHDR* hdr : returned) {
            hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            hdr->dwBytesRecorded = 0;
        }
    }
    for (WAVEHDR* hdr : returned)
        Notify(MM_WIM_DATA, reinterpret_cast<DWORD_PTR>(hdr));
    return MMSYSERR_NOERROR;
}

std::uint64_t CSimulatedStream::LostFrames() const {
    return m_lostFrames.load();
}

int CSimulatedStream::QueuedBuffers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

void CSimulatedStream::LoseDevice() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lost = true;
    m_cv.notify_all();
}

bool CSimulatedStream::WaitForBuffers(std::uint64_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_buffersFilled.load() >= n; });
}

void CSimulatedStream::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point epoch{};
    std::uint64_t epochFrames = 0;
    bool paced = false;
    while (true) {
        m_cv.wait(lock, [this] {
            return m_quit || (m_lost && !m_lostSent) || (m_started && !m_lost && !m_queue.empty());
        });
        if (m_quit)
            return;
        if (m_lost) {
            m_lostSent = true;
            m_started = false;
            m_running = false;
            m_inCallback = true;
            lock.unlock();
            Notify(MM_WIM_DEVICELOST, 0);
            lock.lock();
            m_inCallback = false;
            m_cv.notify_all();
            continue;
        }

        WAVEHDR* hdr = m_queue.front();
        const int frameBytes = m_format.nBlockAlign;
        const std::uint64_t frames = hdr->dwBufferLength / frameBytes;

        if (m_config.pacing == SimPacing::RealTime) {
            // The buffer is ready when the sound it holds has been "played" into the device.
            if (!paced) {
                epoch = Clock::now();
                epochFrames = m_framesProduced;
                paced = true;
            }
            const auto due =
                epoch +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    double(m_framesProduced + frames - epochFrames) / m_format.nSamplesPerSec));
            if (m_cv.wait_until(lock, due, [this] { return m_quit || !m_started || m_lost; })) {
                paced = false;  // a restart begins a new real-time schedule
                continue;
            }
        }

        if (m_config.loseAfterFrames > 0 && m_framesProduced + frames > m_config.loseAfterFrames) {
            m_lost = true;
            continue;
        }

        m_queue.pop_front();
        Fill(hdr);
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        m_inCallback = true;
        lock.unlock();
        Notify(MM_WIM_DATA, reinterpret_cast<DWORD_PTR>(hdr));
        lock.lock();
        m_inCallback = false;
        ++m_buffersFilled;
        m_cv.notify_all();
        if (!m_started)
            paced = false;
    }
}

void CSimulatedStream::Fill(WAVEHDR* hdr) {
    const int bits = m_format.wBitsPerSample;
    const int bytesPerSample = bits / 8;
    const std::uint64_t frames = hdr->dwBufferLength / m_format.nBlockAlign;
    auto* out = reinterpret_cast<unsigned char*>(hdr->lpData);
    const double rate = m_format.nSamplesPerSec;

    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::uint64_t k = m_framesProduced + i;
        for (int ch = 0; ch < 2; ++ch) {
            std::int32_t s = 0;
            switch (m_config.signal) {
                case SimSignal::Silence:
                    s = bits == 8 ? 128 : 0;
                    break;
                case SimSignal::Sine: {
                    // Phase from an integer frame count modulo the rate keeps it exact for hours.
                    const double t = double(k % m_format.nSamplesPerSec) / rate;
                    s = Quantize(m_config.amplitude * std::sin(2.0 * kPi * m_config.frequency * t),
                                 bits);
                    break;
                }
                case SimSignal::Counting:
                    s = CountingSample(k, ch, bits);
                    break;
                case SimSignal::WavFile: {
                    double v = 0.0;
                    if (!m_wav.empty()) {
                        std::size_t pos = m_wavPos;
                        if (pos >= m_wav.size() / 2 && m_config.loopWav)
                            pos %= (m_wav.size() / 2);
                        if (pos < m_wav.size() / 2)
                            v = m_wav[2 * pos + ch] / 32768.0;
                    }
                    s = Quantize(v, bits);
                    break;
                }
            }
            StoreSample(out + (i * 2 + ch) * bytesPerSample, s, bits);
        }
        if (m_config.signal == SimSignal::WavFile)
            ++m_wavPos;
    }
    hdr->dwBytesRecorded = static_cast<DWORD>(frames * m_format.nBlockAlign);
    m_framesProduced += frames;
}

bool CSimulatedStream::LoadWav() {
    FILE* f = std::fopen(m_config.wavPath.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = ReadLe(&bytes[pos + 4], 4);
        const std::size_t body = pos + 8;
        const std::size_t avail = std::min<std::size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && avail >= 16) {
            if (ReadLe(&bytes[body], 2) != WAVE_FORMAT_PCM)
                return false;
            channels = static_cast<int>(ReadLe(&bytes[body + 2], 2));
            bits = static_cast<int>(ReadLe(&bytes[body + 14], 2));
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            if (bits != 16 || (channels != 1 && channels != 2))
                return false;
            const std::size_t frames = avail / (2 * channels);
            m_wav.resize(frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                for (int ch = 0; ch < 2; ++ch) {
                    const int src = channels == 1 ? 0 : ch;
                    m_wav[2 * i + ch] = static_cast<std::int16_t>(
                        ReadLe(&bytes[body + (i * channels + src) * 2], 2));
                }
            }
            return true;
        }
        pos = body + size + (size & 1);
    }
    return false;
}

}  // namespace qh
