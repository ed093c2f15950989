/*
 * Generates a test signal on demand and hands it out as if a sound card had captured it. The
 * driver builds a stream from a device's configuration; the queue's delivery thread then pulls
 * frames through Available, Read, Ended and ReadyAt. These work from the count of frames produced
 * and, in real-time pacing, from the clock time since the last start. The queue takes m_mutex
 * inside its own lock, so Start, Stop, Reset and LoseDevice release m_mutex before they call the
 * queue.
 */
#include "capture/SimulatedWaveIn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture/SimulatedWavFile.h"

namespace qh {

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
    // A name longer than szPname is cut, and snprintf still ends it with a zero.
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
    // The stream copies the configuration, so later changes made through Device do not reach a
    // stream that is already open.
    auto* s = new CSimulatedStream(cfg, *pwfx, pfnCallback, dwInstance);
    *phwi = s;
    // Set before MM_WIM_OPEN goes out, so the callback can already find the stream through
    // OpenStream.
    m_open = s;
    ++m_nOpens;
    s->Notify(MM_WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveInDriver::Close(HWAVEIN hwi) {
    auto* s = static_cast<CSimulatedStream*>(hwi);
    if (s == nullptr)
        return MMSYSERR_INVALHANDLE;
    // The stream stays open and its handle valid, so the caller can empty the queue and close
    // again.
    if (s->QueuedBuffers() > 0)
        return WAVERR_STILLPLAYING;
    s->Notify(MM_WIM_CLOSE, 0);
    // Cleared only if it still points to this stream: with A opened and then B, closing A leaves B
    // as the open stream.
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
      m_lostFrames(config.lostFramesReported),
      m_queue(this, pfnCallback, dwInstance, format.nBlockAlign) {
    if (m_config.signal == SimSignal::WavFile)
        LoadWav16AsStereo(m_config.wavPath, &m_wav);
    m_signal.signal = m_config.signal;
    m_signal.frequency = m_config.frequency;
    m_signal.amplitude = m_config.amplitude;
    m_signal.wav = &m_wav;
    m_signal.loopWav = m_config.loopWav;
    // Last, because the delivery thread may call back into this object at once and reads the
    // signal settings made above.
    m_queue.Launch(*this);
}

CSimulatedStream::~CSimulatedStream() {
    // The delivery thread reads this object: it ends before any member does.
    m_queue.Shutdown();
}

void CSimulatedStream::Notify(UINT uMsg, DWORD_PTR) {
    m_queue.Notify(uMsg);
}

MMRESULT CSimulatedStream::AddBuffer(WAVEHDR* hdr) {
    if (hdr == nullptr)
        return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (hdr->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only buffers that passed the checks above count. With failAddBufferAt = 3 the third such
        // buffer is refused and the fourth goes through again.
        ++m_nAddBuffer;
        if (m_config.failAddBufferAt > 0 && m_nAddBuffer == m_config.failAddBufferAt)
            return MMSYSERR_NOMEM;
    }
    return m_queue.Add(hdr);
}

MMRESULT CSimulatedStream::Start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_config.failStart || m_lost)
            return MMSYSERR_ERROR;
        // A Start while running keeps the schedule. After a stop at frame 48000, the new epoch
        // maps frame 48000 to the present, so the time spent stopped makes no frames due.
        if (!m_started) {
            // A restart begins a new real-time schedule.
            m_started = true;
            m_epoch = Clock::now();
            m_epochFrame = m_framesProduced.load();
        }
    }
    m_queue.Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedStream::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the flush, so the device offers no further frames while the queue hands
        // buffers back.
        m_started = false;
    }
    m_queue.Flush();
    return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedStream::Reset() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = false;
    }
    return m_queue.Reset();
}

std::uint64_t CSimulatedStream::LostFrames() const {
    return m_lostFrames.load() + m_queue.LostFrames();
}

int CSimulatedStream::QueuedBuffers() const {
    return static_cast<int>(m_queue.Queued());
}

bool CSimulatedStream::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started && !m_lost;
}

void CSimulatedStream::LoseDevice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_lost makes Ended report the end, and m_pulledOut makes AvailableNow return 0 at once.
        // A loss through loseAfterFrames sets only the first, so frames before that point can
        // still be read.
        m_lost = true;
        m_pulledOut = true;
    }
    m_queue.MarkLost();
}

bool CSimulatedStream::WaitForBuffers(std::uint64_t n, int timeoutMs) const {
    return m_queue.WaitForDelivered(n, std::chrono::milliseconds(timeoutMs));
}

CFrameSource::Clock::time_point CSimulatedStream::DueTime(std::uint64_t frame) const {
    // Frames at or before the epoch frame are due at the epoch itself; the test also keeps the
    // unsigned subtraction from wrapping.
    const std::uint64_t frames = frame > m_epochFrame ? frame - m_epochFrame : 0;
    // Rounded up, so that at this time the frame is due by AvailableNow's count too.
    const auto ns = static_cast<std::int64_t>(
        (static_cast<unsigned __int128>(frames) * 1000000000u + m_format.nSamplesPerSec - 1) /
        m_format.nSamplesPerSec);
    return m_epoch + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

bool CSimulatedStream::SuspensionAhead() const {
    return m_config.pacing == SimPacing::RealTime && m_config.suspendFrames > 0 &&
           !m_bSuspensionOver;
}

// Starts from wanted and lowers it by each limit in turn: the loss point, a coming suspension,
// then the clock. It changes nothing, so Read can call it twice.
std::size_t CSimulatedStream::AvailableNow(std::size_t wanted, Clock::time_point now) const {
    // At the loss point the frames before it are still there to be read; a device pulled out
    // has nothing more.
    if (!m_started || m_pulledOut)
        return 0;
    const std::uint64_t produced = m_framesProduced.load();
    std::uint64_t can = wanted;
    if (m_config.loseAfterFrames > 0) {
        // With a loss at 1000, 900 frames produced and 256 wanted, 100 are left. A partial buffer
        // gets those 100; otherwise the result is 0, since no whole buffer fits before the loss.
        const std::uint64_t left =
            m_config.loseAfterFrames > produced ? m_config.loseAfterFrames - produced : 0;
        if (m_config.partialBufferAtLoss)
            can = std::min(can, left);
        else if (wanted > left)
            can = 0;
    }
    if (m_config.pacing == SimPacing::RealTime) {
        // A frame is there once the sound it holds has been "played" into the device.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_epoch).count();
        const std::uint64_t due =
            m_epochFrame +
            (ns > 0 ? static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) *
                                                 m_format.nSamplesPerSec / 1000000000u)
                    : 0);
        std::uint64_t from = produced;
        // For a suspension at frame 1000 lasting 500 frames, reading stops at 1000. From there
        // frames count only past 1500, so at due = 1600 there are 100 to read.
        if (SuspensionAhead()) {
            if (produced < m_config.suspendAtFrame)
                can = std::min<std::uint64_t>(can, m_config.suspendAtFrame - produced);
            else
                from = m_config.suspendAtFrame + m_config.suspendFrames;  // after the silence
        }
        can = std::min<std::uint64_t>(can, due > from ? due - from : 0);
    }
    return static_cast<std::size_t>(can);
}

std::size_t CSimulatedStream::Available(std::size_t wanted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return AvailableNow(wanted, Clock::now());
}

std::size_t CSimulatedStream::Read(void* dst, std::size_t frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One time serves every step below, so the overflow, the suspension and the final count all
    // judge by the same moment.
    const auto now = Clock::now();
    if (m_started && m_config.pacing == SimPacing::RealTime && m_config.ringSeconds > 0) {
        // Sound older than the ring holds went by unread: skipped, and counted.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_epoch).count();
        const std::uint64_t due =
            m_epochFrame + (ns > 0 ? static_cast<std::uint64_t>(
                                         static_cast<unsigned __int128>(ns) *
                                         m_format.nSamplesPerSec / 1000000000u)
                                   : 0);
        const auto ring =
            static_cast<std::uint64_t>(m_config.ringSeconds * m_format.nSamplesPerSec);
        const std::uint64_t produced = m_framesProduced.load();
        // At 48000 Hz with a one-second ring, 100000 frames due and 20000 produced, the count
        // jumps to 52000 and 32000 frames are lost. The ring's newest 48000 stay readable.
        if (due > produced + ring) {
            m_framesProduced.store(due - ring);
            m_queue.AddLostFrames(due - ring - produced);
        }
    }
    // AvailableNow stays at 0 until sound from after the silence is due, so the jump waits for
    // that. It must be asked before m_bSuspensionOver is set, as its answer depends on the
    // suspension still being ahead.
    if (m_started && SuspensionAhead() && m_framesProduced.load() >= m_config.suspendAtFrame &&
        AvailableNow(frames, now) > 0) {
        // The source is back: the sound of the silence never came, and is counted.
        m_framesProduced.store(m_config.suspendAtFrame + m_config.suspendFrames);
        m_queue.AddLostFrames(m_config.suspendFrames);
        m_bSuspensionOver = true;
    }
    // Counted again because the steps above may have moved the frame count. The signal follows the
    // frame index, so skipped frames show up as a gap in it.
    const std::size_t n = AvailableNow(frames, now);
    const std::uint64_t first = m_framesProduced.load();
    GenerateSignal(m_signal, m_format.wBitsPerSample, m_format.nSamplesPerSec, first, n,
                   static_cast<unsigned char*>(dst));
    m_framesProduced.store(first + n);
    return n;
}

bool CSimulatedStream::Ended(std::size_t wanted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lost)
        return true;
    if (!m_started || m_config.loseAfterFrames == 0)
        return false;
    const std::uint64_t produced = m_framesProduced.load();
    // A buffer that ends exactly at the loss is still whole: with a loss at 1000, 744 produced and
    // 256 wanted, the device goes on, and the next buffer meets the loss.
    if (produced + wanted <= m_config.loseAfterFrames)
        return false;
    // The buffer being filled would reach past the loss: the device goes when that buffer's
    // sound (or, handing back a partial one, the sound up to the loss) has been captured.
    if (m_config.pacing == SimPacing::RealTime) {
        const std::uint64_t end = m_config.partialBufferAtLoss
                                      ? m_config.loseAfterFrames
                                      : produced + wanted;
        if (Clock::now() < DueTime(end))
            return false;
    }
    // Stays set for the life of the stream: later calls return true at once, and Start fails.
    m_lost = true;
    return true;
}

CFrameSource::Clock::time_point CSimulatedStream::ReadyAt(std::size_t wanted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The latest possible time means that no clock time will bring the frames: the device is
    // stopped, lost, or not paced by the clock.
    if (!m_started || m_lost || m_config.pacing != SimPacing::RealTime)
        return Clock::time_point::max();
    std::uint64_t end = m_framesProduced.load() + wanted;
    if (m_config.partialBufferAtLoss && m_config.loseAfterFrames > 0)
        end = std::min<std::uint64_t>(end, m_config.loseAfterFrames);
    // With 900 produced, 200 wanted and a suspension of 500 frames at 1000, the end moves from
    // 1100 to 1600. The cut at the loss comes first, so a loss before the suspension is not
    // delayed by it.
    if (SuspensionAhead() && end > m_config.suspendAtFrame)
        end += m_config.suspendFrames;  // what follows the silence comes that much later
    return DueTime(end);
}

}  // namespace qh
