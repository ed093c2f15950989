// Start and stop of a recording at the level of the core, and the end of a recording when the
// capture device goes away. The window adds its dialogs and texts through the hooks.
#include <cerrno>
#include <cstring>

#include "record/RecordingCore.h"

namespace {
constexpr char kOpenFailed[] = "Unable to open file, verify your path";
constexpr char kPathTooLong[] =
    "The path is too long: a path holds at most 1023 characters. Choose a shorter one.";
constexpr std::size_t kStreamBufferBytes = 64 * 1024;
}  // namespace

bool CRecordingCore::AskOverwrite(const char*) {
    return false;
}
void CRecordingCore::ShowMessage(const char*) {}
void CRecordingCore::OnRecordingStopped(const char*) {}
void CRecordingCore::OnCaptureLost() {}

void CRecordingCore::PrepareCapture() {
    // A device still open (one that was lost stays open until closed) is closed first: the
    // format may only change while closed, and an Open over an open device would close it again
    // and so switch off the delivery set up here.
    if (m_pWaveIn->m_bOpen == 1) {
        m_pWaveIn->Stop();
        m_pWaveIn->Close();
    }
    m_pWaveIn->SetCallback(&CRecordingCore::ProcessBlock, this);
    m_pWaveIn->SetErrorCallback(&CRecordingCore::DeviceLost, this);
    m_pWaveIn->SetFormat(m_nSampleRate, m_nBitsPerSample, m_pfBlock, m_nBlockFrames);
}

bool CRecordingCore::SetExtension(char* path, const char* ext, std::size_t cap) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const std::size_t at =
        dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    const std::size_t extLen = std::strlen(ext);
    if (at + extLen + 1 > cap)
        return false;
    std::memcpy(path + at, ext, extLen + 1);
    return true;
}

CRecordingCore::StartResult CRecordingCore::StartRecording(const char* pszEditPath) {
    if (m_bRecording.load() == 1)
        return StartResult::Started;
    const std::size_t len = std::strlen(pszEditPath);
    if (len >= sizeof(m_szPath)) {
        ShowMessage(kPathTooLong);
        return StartResult::PathTooLong;
    }
    std::memmove(m_szPath, pszEditPath, len + 1);
    // A bridge that lost its stream no longer offers MP3.
    if (m_bMp3.load() != 0 && !m_encoder.IsReady())
        m_bMp3.store(0);
    const bool mp3 = m_bMp3.load() != 0;
    if (!SetExtension(m_szPath, mp3 ? ".mp3" : ".wav", sizeof(m_szPath))) {
        ShowMessage(kPathTooLong);
        return StartResult::PathTooLong;
    }
    if (CWavWriter::FileExists(m_szPath) && !AskOverwrite(m_szPath))
        return StartResult::Declined;

    std::unique_lock<std::mutex> lock(m_recordMutex);
    FILE* file = nullptr;
    if (mp3) {
        if (m_mp3StreamBuffer.empty())
            m_mp3StreamBuffer.resize(kStreamBufferBytes);
        file = std::fopen(m_szPath, "wb");
        if (file != nullptr)
            std::setvbuf(file, m_mp3StreamBuffer.data(), _IOFBF, m_mp3StreamBuffer.size());
    } else {
        m_wavWriter.SetFormat(m_nSampleRate, m_nBitsPerSample, m_nChannels);
        if (m_wavWriter.Open(m_szPath))
            file = m_wavWriter.File();
    }
    if (file == nullptr) {
        lock.unlock();
        ShowMessage(kOpenFailed);
        return StartResult::OpenFailed;
    }
    m_pFile = file;
    m_bFileIsMp3 = mp3;
    std::memcpy(m_szRecordingPath, m_szPath, sizeof(m_szRecordingPath));
    m_nFramesWritten.store(0);
    m_nUnflushedMp3Frames = 0;
    // The file is in place before the capture thread can see the flag.
    m_bRecording.store(1, std::memory_order_release);
    return StartResult::Started;
}

bool CRecordingCore::FinishFile(char* reason, std::size_t cap) {
    reason[0] = '\0';
    if (!m_bFileIsMp3 && m_wavWriter.IsOpen()) {
        if (m_wavWriter.Close())
            return true;
        m_nFramesWritten.store(static_cast<std::int64_t>(m_wavWriter.FramesWritten()));
        std::snprintf(reason, cap, "%s", m_wavWriter.ErrorText());
        return false;
    }
    if (m_pFile == nullptr)
        return true;
    // The rest of the stream goes into this file, and its tag makes decoders return exactly
    // the frames that were recorded.
    errno = 0;
    bool ok = m_encoder.Finish(m_pFile) == 0;
    const int err = errno;
    if (std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    if (m_encoder.EndStream(ok ? m_szRecordingPath : nullptr) != 0)
        ok = false;
    if (!ok)
        std::snprintf(reason, cap, "Unable to finish %s (%s).", m_szRecordingPath,
                      err != 0 ? std::strerror(err) : "encoder error");
    return ok;
}

std::int64_t CRecordingCore::StopRecording() {
    char reason[1300];
    bool ok;
    std::int64_t frames;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_bRecording.load() != 1)
            return -1;
        m_bRecording.store(0);
        ok = FinishFile(reason, sizeof(reason));
        m_pFile = nullptr;
        frames = m_nFramesWritten.exchange(0);
    }
    if (!ok)
        ShowMessage(reason);
    return frames;
}

void CRecordingCore::DeviceLost(void* pUser) {
    auto* s = static_cast<CRecordingCore*>(pUser);
    char reason[1300];
    char message[2600];
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(s->m_recordMutex);
        if (s->m_bRecording.load() == 1) {
            s->m_bRecording.store(0);
            const bool ok = s->FinishFile(reason, sizeof(reason));
            s->m_pFile = nullptr;
            char duration[32];
            s->FormatDuration(s->m_nFramesWritten.load(), duration, sizeof(duration));
            std::snprintf(message, sizeof(message),
                          "The capture device was lost. The recording was stopped; %s were "
                          "saved in %s.%s%s",
                          duration, s->m_szRecordingPath, ok ? "" : " ", reason);
            ended = true;
        }
    }
    if (ended)
        s->OnRecordingStopped(message);
    s->OnCaptureLost();
}
