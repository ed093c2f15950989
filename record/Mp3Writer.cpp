#include "record/Mp3Writer.h"

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/OutputFile.h"
#include "record/RecordTexts.h"

namespace qh {

using qh::output::CBrokenPipeIsAnError;

CMp3Writer::~CMp3Writer() {
    if (m_pFile != nullptr)
        Close();
}

bool CMp3Writer::Open(const char* path) {
    if (m_pFile != nullptr)
        Close();
    m_nFrames = 0;
    m_nUnflushed = 0;
    m_nOpenError = 0;
    m_error.clear();
    if (!qh::paths::CopyIfFits(path, m_szPath, sizeof(m_szPath))) {
        m_nOpenError = ENAMETOOLONG;
        return false;
    }
    if (m_buffer.empty())
        m_buffer.resize(kStreamBufferBytes);
    int err = 0;
    m_pFile = qh::output::Open(path, false, &err);
    if (m_pFile == nullptr) {
        m_nOpenError = err;
        return false;
    }
    std::setvbuf(m_pFile, m_buffer.data(), _IOFBF, m_buffer.size());
    m_bRegular = qh::output::IsRegular(m_pFile);
    DurableRestart();
    DurableNewFile();
    return true;
}

bool CMp3Writer::WriteBlock(const RecordBlock& block) {
    if (m_pFile == nullptr)
        return false;
    CBrokenPipeIsAnError quiet(!m_bRegular);
    errno = 0;
    if (m_encoder.Encode(m_pFile, block.psPcm, block.nFrames) != 0) {
        Fail("Unable to write to", errno);
        return false;
    }
    m_nFrames += static_cast<std::uint64_t>(block.nFrames);
    // About once a second the file reaches the disk, so a killed program or a power cut loses
    // little.
    m_nUnflushed += static_cast<std::uint64_t>(block.nFrames);
    if (m_nUnflushed < DurableInterval(m_nSampleRate))
        return true;
    m_nUnflushed = 0;
    return ReachedDurablePoint();
}

bool CMp3Writer::PushData() {
    if (std::fflush(m_pFile) == 0 && !std::ferror(m_pFile))
        return true;
    Fail("Unable to write to", errno);
    return false;
}

void CMp3Writer::Fail(const char* what, int err) {
    m_error =
        qh::texts::FileError(what, m_szPath, err != 0 ? qh::texts::Reason(err) : "encoder error");
    if (err != 0) {
        // A write failed: what is still buffered would only land behind a gap. The file keeps
        // its whole frames, and without the tag a decoder gets every sample of those.
        qh::platform::DiscardBuffered(m_pFile);
        if (m_bRegular) {
            const long long size = qh::output::Size(m_pFile);
            std::uint64_t samples = 0;
            std::uint64_t whole = 0;
            // The file was opened for writing only (a read end would make a FIFO its own
            // reader); its frames are read through a stream of their own.
            FILE* reader = size > 0 ? qh::output::ReopenForReading(m_pFile) : nullptr;
            if (reader != nullptr) {
                whole = WholeFrames(reader, static_cast<std::uint64_t>(size), &samples);
                std::fclose(reader);
            }
            if (size >= 0 && static_cast<std::uint64_t>(size) != whole)
                (void)qh::platform::Truncate(m_pFile, static_cast<long long>(whole));
            (void)qh::platform::SyncData(m_pFile);  // as far as a failing disk lets it
            m_nFrames = samples;
        }
    }
    // Nothing more goes into the file; its stream is dropped, the next recording starts a
    // fresh one.
    std::fclose(m_pFile);
    m_pFile = nullptr;
    bool ok = true;
    EndStream(nullptr, &ok);
}

void CMp3Writer::EndStream(const char* pszTagPath, bool* pOk) {
    const int r = m_encoder.EndStream(pszTagPath);
    if (r == -1)
        *pOk = false;
    if (r == -2)
        m_bStreamLost = true;
}

bool CMp3Writer::Close() {
    if (m_pFile == nullptr)
        return false;
    bool ok;
    {
        CBrokenPipeIsAnError quiet(!m_bRegular);
        // The rest of the stream goes into this file.
        errno = 0;
        ok = m_encoder.Finish(m_pFile) == 0;
        const int err = errno;
        if (!ok) {
            Fail("Unable to finish", err);
            return false;
        }
        // The tag below describes the whole stream: the stream is on the disk before it.
        if (m_bRegular && (!PushData() || !SyncFile() || !SyncName()))
            return false;
        ok = std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        if (!ok) {
            m_error = qh::texts::FileError("Unable to finish", m_szPath, qh::texts::Reason(errno));
            EndStream(nullptr, &ok);
            return false;
        }
    }
    // Its tag makes decoders return exactly the frames that were recorded. It is written in
    // place at the file's start, which only a regular file has.
    EndStream(m_bRegular ? m_szPath : nullptr, &ok);
    if (!ok) {
        m_error = qh::texts::FileError("Unable to finish", m_szPath, "encoder error");
        return false;
    }
    if (m_bRegular && !qh::platform::SyncFileAt(m_szPath)) {
        m_error = qh::texts::FileError("Unable to finish", m_szPath, qh::texts::Reason(errno));
        return false;
    }
    DurableReached();
    return true;
}

int CMp3Writer::FrameBytes(const unsigned char* h, int* pSamples) {
    static const int kKbps[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},      // MPEG-2, 2.5
    };
    static const int kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 1: layer III
    const int bitrate = h[2] >> 4;
    const int rate = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rate == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const int kbps = kKbps[mpeg1 ? 0 : 1][bitrate];
    if (kbps == 0)
        return 0;
    const int hz = kRates[rate] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (h[2] >> 1) & 1;
    *pSamples = mpeg1 ? 1152 : 576;
    return (mpeg1 ? 144000 : 72000) * kbps / hz + padding;
}

std::uint64_t CMp3Writer::WholeFrames(FILE* f, std::uint64_t nSize, std::uint64_t* pSamples) {
    *pSamples = 0;
    std::uint64_t at = 0;
    unsigned char h[10];
    if (nSize >= 10 && qh::platform::ReadAt(f, h, 10, 0) && std::memcmp(h, "ID3", 3) == 0) {
        at = 10 +
             ((h[6] & 0x7Fu) << 21 | (h[7] & 0x7Fu) << 14 | (h[8] & 0x7Fu) << 7 | (h[9] & 0x7Fu)) +
             ((h[5] & 0x10) ? 10 : 0);
        if (at > nSize)
            return 0;
    }
    while (at + 4 <= nSize && qh::platform::ReadAt(f, h, 4, static_cast<long long>(at))) {
        int samples = 0;
        const int bytes = FrameBytes(h, &samples);
        if (bytes == 0 || at + static_cast<std::uint64_t>(bytes) > nSize)
            break;
        at += static_cast<std::uint64_t>(bytes);
        *pSamples += static_cast<std::uint64_t>(samples);
    }
    return at;
}

}  // namespace qh
