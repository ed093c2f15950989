#include "record/WavWriter.h"

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/OutputFile.h"
#include "record/RecordTexts.h"
#include "record/SampleKernels.h"

using qh::CWavWriter;

using qh::RecordBlock;

namespace {

// Stores the low 16 bits, least significant byte first, on a machine of either byte order: 0x1234
// becomes 34 12.
void Put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v) {
    Put16(p, v);
    // Put16 drops the higher bits, so neither half needs a mask: 44100 (0xAC44) is stored as 44 AC
    // 00 00.
    Put16(p + 2, v >> 16);
}

using qh::output::CBrokenPipeIsAnError;
using qh::output::IsRegular;
long long FileSize(FILE* f) {
    return qh::output::Size(f);
}

}  // namespace

CWavWriter::CWavWriter() : m_buffer(kStreamBufferBytes) {}

CWavWriter::~CWavWriter() {
    // The stream still uses m_buffer, so it has to be closed before the members are destroyed.
    if (m_pFile != nullptr)
        Close();
}

void CWavWriter::SetFormat(int nSampleRate, int nBitsPerSample, int nChannels) {
    m_nSampleRate = nSampleRate;
    m_nBitsPerSample = nBitsPerSample;
    m_nChannels = nChannels;
    // 16 bits and 2 channels give 4 bytes. Frame counts are divided by this value, so it must not
    // become 0.
    m_nFrameBytes = static_cast<std::uint32_t>(nBitsPerSample / 8 * nChannels);
}

bool CWavWriter::FileExists(const char* path) {
    return qh::platform::PathExists(path);
}

FILE* CWavWriter::CreateWavFile(const char* path, bool exclusive) {
    int err = 0;
    FILE* f = qh::output::Open(path, exclusive, &err);
    if (f == nullptr) {
        errno = err;
        return nullptr;
    }
    std::setvbuf(f, m_buffer.data(), _IOFBF, m_buffer.size());
    const bool regular = IsRegular(f);
    const std::uint32_t channels = static_cast<std::uint32_t>(m_nChannels);

    const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(m_nBitsPerSample / 8);
    unsigned char* h = m_header;
    // Sizes of an empty recording, not zeros: a file killed before its first refresh is still
    // one that every reader opens (some refuse a RIFF size of 0).
    std::memcpy(h + 0, "RIFF", 4);
    Put32(h + 4, 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, static_cast<std::uint32_t>(m_nSampleRate));
    Put32(h + 28, bytesPerSample * static_cast<std::uint32_t>(m_nSampleRate) * channels);
    Put16(h + 32, bytesPerSample * channels);
    Put16(h + 34, static_cast<std::uint32_t>(m_nBitsPerSample));
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, 0);

    // The header reaches the system before the first block, so even a killed recording leaves a
    // file that readers recognise.
    CBrokenPipeIsAnError quiet(!regular);
    if (std::fwrite(h, 1, kHeaderBytes, f) != kHeaderBytes || std::fflush(f) != 0 ||
        std::ferror(f)) {
        err = errno != 0 ? errno : EIO;
        qh::platform::DiscardBuffered(f);
        std::fclose(f);
        if (regular)
            qh::platform::RemoveFile(path);
        errno = err;
        return nullptr;
    }
    return f;
}

int CWavWriter::FinishWavFile(FILE* file, std::uint32_t nDataBytes) {
    if (std::fflush(file) != 0)
        return -1;
    // Both sizes in one write of the whole header, within the file's first page: a cut never
    // leaves one of them new and the other old.
    Put32(m_header + 40, nDataBytes);
    Put32(m_header + 4, nDataBytes + 36);
    return qh::platform::WriteAt(file, m_header, kHeaderBytes, 0) ? 0 : -1;
}

bool CWavWriter::Open(const char* path) {
    if (m_pFile != nullptr)
        Close();
    m_nDataBytes = 0;
    m_nFramesBefore = 0;
    m_nUnrefreshed = 0;
    m_nTake = 0;
    m_nOpenError = 0;
    m_error.clear();
    if (!qh::paths::CopyIfFits(path, m_szBase, sizeof(m_szBase))) {
        m_nOpenError = ENAMETOOLONG;
        return false;
    }
    std::memcpy(m_szPath, m_szBase, sizeof(m_szPath));
    errno = 0;
    m_pFile = CreateWavFile(path);
    if (m_pFile == nullptr) {
        m_nOpenError = errno != 0 ? errno : EIO;
        return false;
    }
    m_bRegular = IsRegular(m_pFile);
    m_nTake = 1;
    DurableRestart();
    DurableNewFile();
    return true;
}

bool CWavWriter::WriteBlock(const RecordBlock& block) {
    return WriteBlock(block.psPcm, block.nFrames);
}

bool CWavWriter::WriteBlock(const std::int16_t* pcm, int nFrames) {
    if (m_pFile == nullptr)
        return false;
    CBrokenPipeIsAnError quiet(!m_bRegular);
    const std::uint64_t bytes = static_cast<std::uint64_t>(nFrames) * m_nFrameBytes;
    if (m_nDataBytes > 0 && m_nDataBytes + bytes > m_nDataLimit && !NextTake())
        return false;
    if (std::fwrite(pcm, 1, bytes, m_pFile) != bytes || std::ferror(m_pFile)) {
        Fail("Unable to write to", errno);
        return false;
    }
    const bool first = m_nDataBytes == 0;
    m_nDataBytes += bytes;
    m_nUnrefreshed += static_cast<std::uint64_t>(nFrames);
    // At the first block (a data size of 0 makes readers guess the length from the file size),
    // then a little under every second, so the sizes on disk never lag a whole second behind.
    if (first || m_nUnrefreshed >= DurableInterval(m_nSampleRate))
        return Refresh();
    return true;
}

bool CWavWriter::Refresh() {
    m_nUnrefreshed = 0;
    return ReachedDurablePoint();
}

bool CWavWriter::PushData() {
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
        Fail("Unable to write to", errno);
        return false;
    }
    if (!m_bRegular)
        return true;
    // A write the system refused can go unreported by the stream; the file's size cannot lie.
    if (FileSize(m_pFile) != static_cast<long long>(kHeaderBytes + m_nDataBytes)) {
        Fail("Unable to write to", EIO);
        return false;
    }
    return true;
}

bool CWavWriter::DescribeData(bool* pWrote) {
    *pWrote = m_bRegular;
    if (!m_bRegular)
        return true;
    if (FinishWavFile(m_pFile, static_cast<std::uint32_t>(m_nDataBytes)) != 0) {
        Fail("Unable to write to", errno);
        return false;
    }
    return true;
}

void CWavWriter::SyncFailed(int err) {
    Fail("Unable to write to", err);
}

void CWavWriter::Fail(const char* what, int err) {
    m_error = qh::texts::FileError(what, m_szPath, qh::texts::Reason(err));
    if (m_pFile == nullptr)
        return;
    // What is still buffered will not reach the disk in order; drop it and describe exactly
    // the whole frames that did.
    qh::platform::DiscardBuffered(m_pFile);
    if (qh::platform::IsRegularFile(m_pFile)) {
        const long long size = FileSize(m_pFile);
        if (size >= static_cast<long long>(kHeaderBytes)) {
            const std::uint64_t data =
                (static_cast<std::uint64_t>(size) - kHeaderBytes) / m_nFrameBytes * m_nFrameBytes;
            if (static_cast<std::uint64_t>(size) != kHeaderBytes + data)
                (void)qh::platform::Truncate(m_pFile, static_cast<long long>(kHeaderBytes + data));
            m_nDataBytes = data;
            // In the durable order still, as far as a failing disk lets it.
            (void)qh::platform::SyncData(m_pFile);
            FinishWavFile(m_pFile, static_cast<std::uint32_t>(data));
            (void)qh::platform::SyncData(m_pFile);
        } else {
            m_nDataBytes = 0;
        }
    } else {
        m_nDataBytes = 0;
    }
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CWavWriter::FinishAndClose() {
    if (m_pFile == nullptr)
        return false;
    CBrokenPipeIsAnError quiet(!m_bRegular);
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
        Fail("Unable to write to", errno);
        return false;
    }
    const bool regular = qh::platform::IsRegularFile(m_pFile);
    if (regular && FileSize(m_pFile) != static_cast<long long>(kHeaderBytes + m_nDataBytes)) {
        Fail("Unable to write to", EIO);
        return false;
    }
    // The finished file survives a power cut as MakeDurable leaves it: the data, then the sizes.
    if (regular && !SyncFile())
        return false;
    bool ok = !regular || (FinishWavFile(m_pFile, static_cast<std::uint32_t>(m_nDataBytes)) == 0 &&
                           qh::platform::SyncData(m_pFile));
    const int err = errno;
    if (ok && regular && !SyncName())
        return false;
    if (ok)
        DurableReached();
    if (std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    if (!ok)
        m_error = qh::texts::FileError("Unable to finish", m_szPath, qh::texts::Reason(err));
    return ok;
}

bool CWavWriter::Close() {
    return FinishAndClose();
}

bool CWavWriter::NextTake() {
    if (!FinishAndClose())
        return false;
    m_nFramesBefore += m_nDataBytes / m_nFrameBytes;
    m_nDataBytes = 0;
    m_nUnrefreshed = 0;
    for (int n = m_nTake + 1; n < 100000; ++n) {
        if (!qh::paths::TakePath(m_szBase, n, m_szPath, sizeof(m_szPath)))
            break;
        if (FileExists(m_szPath))
            continue;
        m_pFile = CreateWavFile(m_szPath, true);
        if (m_pFile != nullptr) {
            m_bRegular = IsRegular(m_pFile);
            m_nTake = n;
            DurableNewFile();
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_error = qh::texts::FileError("Unable to create", m_szPath, qh::texts::Reason(errno));
    return false;
}
