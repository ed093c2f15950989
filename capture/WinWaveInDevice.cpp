#include "capture/WinWaveInDevice.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/PcmWaveFormat.h"
#include "platform/ThreadName.h"
#include "platform/Utf16.h"

namespace qh {

struct CWinWaveInDevice::Impl {
    ISink& sink;

    HWAVEIN hwi = nullptr;
    HANDLE event = nullptr;  // the system sets it whenever it hands a buffer back
    std::vector<WAVEHDR> headers;
    // Each header's lpData points into the buffer of the same index, so neither vector may be
    // resized while a device is open.
    std::vector<std::vector<char>> buffers;
    std::size_t next = 0;  // the system returns buffers in the order they were added
    std::size_t frameBytes = 0;

    std::thread thread;
    std::atomic<bool> quit{false};
    // Held around every waveInAddBuffer and every change of running: once Stop cleared it, no
    // buffer goes back to the system behind waveInReset's back.
    std::mutex addMutex;
    bool running = false;
    bool lost = false;
    std::chrono::milliseconds noDataTimeout{0};
    std::chrono::steady_clock::time_point lastBack;  // the last buffer back while running
    // Buffers handed to the system and not yet copied back; Stop waits for it to reach 0.
    std::mutex idleMutex;
    std::condition_variable idle;
    std::size_t outstanding = 0;

    explicit Impl(ISink& s) : sink(s) {}

    // Queues header i with the system; false when the system refuses it.
    bool Add(std::size_t i) {
        WAVEHDR& h = headers[i];
        h.dwBytesRecorded = 0;
        h.dwFlags &= ~WHDR_DONE;
        {
            std::lock_guard<std::mutex> lock(idleMutex);
            // Counted before the call, since the thread may take the buffer back before
            // waveInAddBuffer returns and would then lower a count not yet raised.
            ++outstanding;
        }
        if (waveInAddBuffer(hwi, &h, sizeof(h)) == MMSYSERR_NOERROR)
            return true;
        std::lock_guard<std::mutex> lock(idleMutex);
        --outstanding;
        idle.notify_all();
        return false;
    }

    void Run() {
        platform::NameThisThread("qh-wavein");
        while (!quit.load()) {
            WaitForSingleObject(event, 100);
            bool failed = false;
            while (!headers.empty() && (headers[next].dwFlags & WHDR_DONE)) {
                WAVEHDR& h = headers[next];
                // Only whole frames of what the system says it recorded: the rest of the
                // buffer holds whatever an earlier pass left there.
                const std::size_t frames = h.dwBytesRecorded / frameBytes;
                if (frames > 0)
                    sink.Captured(h.lpData, frames);
                h.dwFlags &= ~WHDR_DONE;
                {
                    std::lock_guard<std::mutex> lock(idleMutex);
                    --outstanding;
                }
                {
                    std::lock_guard<std::mutex> lock(addMutex);
                    lastBack = std::chrono::steady_clock::now();
                    if (running && !Add(next)) {
                        running = false;
                        lost = failed = true;
                    }
                }
                next = (next + 1) % headers.size();
                idle.notify_all();
            }
            if (!failed && noDataTimeout.count() > 0) {
                // A device whose system or server went away may simply stop handing buffers
                // back, with no error at all.
                std::lock_guard<std::mutex> lock(addMutex);
                if (running && std::chrono::steady_clock::now() - lastBack > noDataTimeout) {
                    running = false;
                    lost = failed = true;
                }
            }
            if (failed)
                sink.Failed();
        }
    }

    // Returns at once when nothing is queued, which lets Close clean up after an Open that failed
    // before its thread started.
    void WaitIdle() {
        std::unique_lock<std::mutex> lock(idleMutex);
        idle.wait(lock, [&] { return outstanding == 0; });
    }
};

unsigned CWinWaveInDevice::Count() {
    return waveInGetNumDevs();
}

bool CWinWaveInDevice::Name(unsigned nDevice, std::string* pUtf8) {
    WAVEINCAPSW caps{};
    if (waveInGetDevCapsW(nDevice, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return false;
    return qh::platform::WideToUtf8(caps.szPname, pUtf8);
}

CWinWaveInDevice::CWinWaveInDevice(ISink& sink) : m(std::make_unique<Impl>(sink)) {}

CWinWaveInDevice::~CWinWaveInDevice() {
    Close();
}

unsigned CWinWaveInDevice::Open(unsigned nDevice, unsigned nRate, unsigned nBits,
                                unsigned nChannels, unsigned nBufferFrames, unsigned nBuffers) {
    Close();
    const WAVEFORMATEX wfx = PcmWaveFormat<WAVEFORMATEX>(nRate, nBits, nChannels);
    if (wfx.nBlockAlign == 0 || nBuffers == 0 || nBufferFrames == 0)
        return MMSYSERR_INVALPARAM;
    m->frameBytes = wfx.nBlockAlign;
    m->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m->event == nullptr)
        return MMSYSERR_NOMEM;
    const MMRESULT r = waveInOpen(&m->hwi, nDevice, &wfx, reinterpret_cast<DWORD_PTR>(m->event), 0,
                                  CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) {
        m->hwi = nullptr;
        CloseHandle(m->event);
        m->event = nullptr;
        return r;
    }
    m->buffers.assign(nBuffers, std::vector<char>(static_cast<std::size_t>(nBufferFrames) * m->frameBytes));
    m->headers.assign(nBuffers, WAVEHDR{});
    for (unsigned i = 0; i < nBuffers; ++i) {
        WAVEHDR& h = m->headers[i];
        h.lpData = m->buffers[i].data();
        h.dwBufferLength = static_cast<DWORD>(m->buffers[i].size());
        const MMRESULT p = waveInPrepareHeader(m->hwi, &h, sizeof(h));
        if (p != MMSYSERR_NOERROR) {
            Close();
            return p;
        }
    }
    m->next = 0;
    m->lost = false;
    m->quit = false;
    try {
        m->thread = std::thread([this] { m->Run(); });
    } catch (const std::system_error&) {
        Close();
        return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
}

unsigned CWinWaveInDevice::Start() {
    if (m->hwi == nullptr)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(m->addMutex);
        if (m->running)
            return MMSYSERR_NOERROR;
        if (m->lost)
            return MMSYSERR_ERROR;
        m->running = true;
        m->lastBack = std::chrono::steady_clock::now();
        // The buffers go back in the order the thread will look for them.
        for (std::size_t k = 0; k < m->headers.size(); ++k) {
            // If the last Stop left next at 3 of 8 buffers, they are queued as 3 to 7, then 0 to
            // 2.
            if (!m->Add((m->next + k) % m->headers.size())) {
                m->running = false;
                break;
            }
        }
    }
    const MMRESULT r = m->running ? waveInStart(m->hwi) : MMSYSERR_ERROR;
    if (r != MMSYSERR_NOERROR)
        Stop();
    return r;
}

void CWinWaveInDevice::Stop() {
    if (m->hwi == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m->addMutex);
        m->running = false;
    }
    // Hands every queued buffer back, the one being filled with what it holds so far.
    waveInReset(m->hwi);
    SetEvent(m->event);
    // The count drops only after a buffer's frames were offered to the ring, so nothing is left to
    // copy when this returns.
    m->WaitIdle();
}

void CWinWaveInDevice::Close() {
    if (m->hwi != nullptr)
        Stop();
    // Set only after Stop, which needs the thread alive to take the buffers back; a thread that
    // quit earlier would leave it waiting.
    m->quit = true;
    if (m->thread.joinable()) {
        SetEvent(m->event);
        m->thread.join();
    }
    if (m->hwi != nullptr) {
        for (WAVEHDR& h : m->headers)
            if (h.dwFlags & WHDR_PREPARED)
                waveInUnprepareHeader(m->hwi, &h, sizeof(h));
        // By now the buffers are back and the thread has ended. The event is closed after the
        // device, which may set it until then.
        waveInClose(m->hwi);
        m->hwi = nullptr;
    }
    m->headers.clear();
    m->buffers.clear();
    if (m->event != nullptr) {
        CloseHandle(m->event);
        m->event = nullptr;
    }
}

void CWinWaveInDevice::SetNoDataTimeout(int ms) {
    std::lock_guard<std::mutex> lock(m->addMutex);
    m->noDataTimeout = std::chrono::milliseconds(ms > 0 ? ms : 0);
}

}  // namespace qh
