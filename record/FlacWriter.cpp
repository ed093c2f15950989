#include "record/FlacWriter.h"

#include <FLAC/metadata.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/FileSystem.h"
#include "platform/OutputFile.h"
#include "record/RecordTexts.h"

namespace qh {

using qh::output::CBrokenPipeIsAnError;

CFlacWriter::CFlacWriter() : m_ends(kFrameEnds) {
    m_pEncoder = FLAC__stream_encoder_new();
    m_pPadding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (m_pEncoder == nullptr || m_pPadding == nullptr) {
        if (m_pEncoder != nullptr)
            FLAC__stream_encoder_delete(m_pEncoder);
        if (m_pPadding != nullptr)
            FLAC__metadata_object_delete(m_pPadding);
        throw std::bad_alloc();
    }
    m_pPadding->length = kPaddingBytes;
    SetFormat(44100, 2, 2048);
}

CFlacWriter::~CFlacWriter() {
    if (m_pFile != nullptr)
        Close();
    FLAC__stream_encoder_delete(m_pEncoder);
    FLAC__metadata_object_delete(m_pPadding);
}

void CFlacWriter::SetFormat(int nSampleRate, int nChannels, int nBlockFrames) {
    m_nSampleRate = nSampleRate;
    m_nChannels = nChannels;
    m_samples.resize(static_cast<std::size_t>(nBlockFrames) * static_cast<std::size_t>(nChannels));
}

bool CFlacWriter::Open(const char* path) {
    if (m_pFile != nullptr)
        Close();
    m_nFrames = 0;
    m_nFramesInFile = 0;
    m_nBytes = 0;
    m_nUnflushed = 0;
    m_nUnpushed = 0;
    m_nEnds = 0;
    m_nEndsFirst = 0;
    m_nRateBytes.store(0, std::memory_order_relaxed);
    m_nRateFrames.store(0, std::memory_order_relaxed);
    m_bRewriting = false;
    m_bWriteFailed = false;
    m_nWriteError = 0;
    m_nOpenError = 0;
    m_error.clear();
    if (!qh::paths::CopyIfFits(path, m_szPath, sizeof(m_szPath))) {
        m_nOpenError = ENAMETOOLONG;
        return false;
    }
    if (m_buffer.empty())
        m_buffer.resize(kStreamBufferBytes);
    int err = 0;
    FILE* f = qh::output::Open(path, false, &err);
    if (f == nullptr) {
        m_nOpenError = err;
        return false;
    }
    std::setvbuf(f, m_buffer.data(), _IOFBF, m_buffer.size());
    m_bRegular = qh::output::IsRegular(f);
    m_pFile = f;

    // The encoder forgets its settings at each finish: every file sets them again.
    FLAC__StreamMetadata* metadata[1] = {m_pPadding};
    FLAC__StreamEncoder* e = m_pEncoder;
    const bool set =
        FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(m_nChannels)) &&
        FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
        FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(m_nSampleRate)) &&
        FLAC__stream_encoder_set_compression_level(e, static_cast<uint32_t>(m_nLevel)) &&
        FLAC__stream_encoder_set_verify(e, false) &&
        FLAC__stream_encoder_set_streamable_subset(e, true) &&
        FLAC__stream_encoder_set_total_samples_estimate(e, 0) &&
        FLAC__stream_encoder_set_metadata(e, metadata, 1);
    CBrokenPipeIsAnError quiet(!m_bRegular);
    const bool started =
        set && FLAC__stream_encoder_init_stream(e, &OnWrite, &OnSeek, &OnTell, nullptr, this) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // The stream's beginning reaches the system before the first frame, so even a killed
    // recording leaves a file that decoders recognise.
    if (!started || std::fflush(f) != 0 || std::ferror(f)) {
        err = m_bWriteFailed ? m_nWriteError : errno != 0 && started ? errno : EIO;
        m_pFile = nullptr;
        DropStream();
        qh::platform::DiscardBuffered(f);
        std::fclose(f);
        if (m_bRegular)
            qh::platform::RemoveFile(path);
        m_nOpenError = err;
        return false;
    }
    m_nHeaderBytes = m_nBytes;
    m_proved = {m_nBytes, 0};
    DurableRestart();
    DurableNewFile();
    return true;
}

FLAC__StreamEncoderWriteStatus CFlacWriter::OnWrite(const FLAC__StreamEncoder*, const FLAC__byte* p,
                                                    size_t n, uint32_t samples, uint32_t,
                                                    void* self) {
    auto* w = static_cast<CFlacWriter*>(self);
    if (w->m_pFile == nullptr)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    errno = 0;
    if (std::fwrite(p, 1, n, w->m_pFile) != n || std::ferror(w->m_pFile)) {
        w->m_bWriteFailed = true;
        w->m_nWriteError = errno != 0 ? errno : EIO;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // Once the encoder went back to rewrite the header, nothing is added to the stream.
    if (w->m_bRewriting)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    w->m_nBytes += n;
    // A native FLAC frame comes in one call, the one that carries its samples: the stream's
    // end is then the end of a whole frame.
    if (samples > 0) {
        w->m_nFramesInFile += samples;
        if (w->m_nEnds == kFrameEnds) {
            w->m_nEndsFirst = (w->m_nEndsFirst + 1) % kFrameEnds;
            --w->m_nEnds;
        }
        w->m_ends[(w->m_nEndsFirst + w->m_nEnds) % kFrameEnds] = {w->m_nBytes, w->m_nFramesInFile};
        ++w->m_nEnds;
        w->m_nRateBytes.store(w->m_nBytes - w->m_nHeaderBytes, std::memory_order_relaxed);
        w->m_nRateFrames.store(w->m_nFramesInFile, std::memory_order_relaxed);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus CFlacWriter::OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 at,
                                                  void* self) {
    auto* w = static_cast<CFlacWriter*>(self);
    if (w->m_pFile == nullptr)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    if (!w->m_bRegular)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    // The encoder goes back to write the true length and checksum: every frame they describe
    // reaches the disk before them, so that a cut never leaves a header claiming more.
    if (!w->m_bRewriting) {
        errno = 0;
        if (std::fflush(w->m_pFile) != 0 || std::ferror(w->m_pFile) ||
            qh::output::Size(w->m_pFile) != static_cast<long long>(w->m_nBytes) ||
            !qh::platform::SyncData(w->m_pFile)) {
            w->m_bWriteFailed = true;
            w->m_nWriteError = errno != 0 ? errno : EIO;
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        w->m_bRewriting = true;
    }
    if (std::fseek(w->m_pFile, static_cast<long>(at), SEEK_SET) != 0) {
        w->m_bWriteFailed = true;
        w->m_nWriteError = errno != 0 ? errno : EIO;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus CFlacWriter::OnTell(const FLAC__StreamEncoder*, FLAC__uint64* at,
                                                  void* self) {
    auto* w = static_cast<CFlacWriter*>(self);
    if (w->m_pFile == nullptr)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    if (!w->m_bRegular)
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    if (!w->m_bRewriting) {
        *at = w->m_nBytes;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
    const long pos = std::ftell(w->m_pFile);
    if (pos < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *at = static_cast<FLAC__uint64>(pos);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool CFlacWriter::WriteBlock(const RecordBlock& block) {
    if (m_pFile == nullptr)
        return false;
    CBrokenPipeIsAnError quiet(!m_bRegular);
    const std::size_t channels = static_cast<std::size_t>(m_nChannels);
    const std::size_t room = m_samples.size() / channels;
    std::size_t done = 0;
    const std::size_t frames = block.nFrames > 0 ? static_cast<std::size_t>(block.nFrames) : 0;
    while (done < frames) {
        const std::size_t n = frames - done < room ? frames - done : room;
        const std::int16_t* in = block.psPcm + done * channels;
        for (std::size_t i = 0; i < n * channels; ++i)
            m_samples[i] = in[i];
        if (!FLAC__stream_encoder_process_interleaved(m_pEncoder, m_samples.data(),
                                                      static_cast<uint32_t>(n))) {
            Fail("Unable to write to", m_bWriteFailed ? m_nWriteError : 0);
            return false;
        }
        done += n;
        m_nFrames += n;
    }
    // About once a second the file reaches the disk, so a power cut loses little; in between,
    // what the encoder made goes to the system every quarter second, so a killed program
    // loses less still (compressed, a stream buffer would otherwise hold a second or more).
    m_nUnflushed += frames;
    m_nUnpushed += frames;
    if (m_nUnflushed >= DurableInterval(m_nSampleRate)) {
        m_nUnflushed = 0;
        m_nUnpushed = 0;
        return ReachedDurablePoint();
    }
    if (m_nUnpushed < static_cast<std::uint64_t>(m_nSampleRate / 4))
        return true;
    m_nUnpushed = 0;
    return PushData();
}

bool CFlacWriter::PushData() {
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
        Fail("Unable to write to", errno);
        return false;
    }
    // A write the system refused can go unreported by the stream; the file's size cannot lie.
    if (m_bRegular && qh::output::Size(m_pFile) != static_cast<long long>(m_nBytes)) {
        Fail("Unable to write to", EIO);
        return false;
    }
    // Only whole frames were handed over: the stream's end is a frame's end.
    m_proved = {m_nBytes, m_nFramesInFile};
    m_nEnds = 0;
    return true;
}

double CFlacWriter::BytesPerSecond() const {
    const std::uint64_t frames = m_nRateFrames.load(std::memory_order_relaxed);
    if (frames < static_cast<std::uint64_t>(m_nSampleRate))
        return 0.0;
    return static_cast<double>(m_nRateBytes.load(std::memory_order_relaxed)) * m_nSampleRate /
           static_cast<double>(frames);
}

void CFlacWriter::LastWholeFrame(std::uint64_t nSize, std::uint64_t* pBytes,
                                 std::uint64_t* pFrames) const {
    FrameEnd best{nSize < m_nHeaderBytes ? nSize : m_nHeaderBytes, 0};
    if (m_proved.nBytes <= nSize)
        best = m_proved;
    for (std::size_t i = 0; i < m_nEnds; ++i) {
        const FrameEnd& e = m_ends[(m_nEndsFirst + i) % kFrameEnds];
        if (e.nBytes <= nSize && e.nBytes > best.nBytes)
            best = e;
    }
    *pBytes = best.nBytes;
    *pFrames = best.nFrames;
}

void CFlacWriter::DropStream() {
    // With no file, every write and seek of the encoder's finish fails: nothing more is added.
    if (FLAC__stream_encoder_get_state(m_pEncoder) != FLAC__STREAM_ENCODER_UNINITIALIZED)
        (void)FLAC__stream_encoder_finish(m_pEncoder);
}

void CFlacWriter::Fail(const char* what, int err) {
    m_error =
        qh::texts::FileError(what, m_szPath, err != 0 ? qh::texts::Reason(err) : "encoder error");
    FILE* f = m_pFile;
    if (f == nullptr)
        return;
    // What is still buffered would only land behind a gap, and the header keeps saying
    // "unknown length": the file ends on its last whole frame, all of which decode.
    qh::platform::DiscardBuffered(f);
    m_pFile = nullptr;
    DropStream();
    if (qh::platform::IsRegularFile(f)) {
        const long long size = qh::output::Size(f);
        std::uint64_t bytes = 0, frames = 0;
        LastWholeFrame(size > 0 ? static_cast<std::uint64_t>(size) : 0, &bytes, &frames);
        if (size >= 0 && static_cast<std::uint64_t>(size) != bytes)
            (void)qh::platform::Truncate(f, static_cast<long long>(bytes));
        (void)qh::platform::SyncData(f);  // as far as a failing disk lets it
        m_nFrames = frames;
    } else {
        m_nFrames = m_proved.nFrames;
    }
    std::fclose(f);
}

bool CFlacWriter::Close() {
    if (m_pFile == nullptr)
        return false;
    CBrokenPipeIsAnError quiet(!m_bRegular);
    // The last frames, then (a regular file) the true length and MD5 in the header, after the
    // frames are on the disk (OnSeek).
    if (!FLAC__stream_encoder_finish(m_pEncoder) || m_bWriteFailed) {
        Fail("Unable to finish", m_bWriteFailed ? m_nWriteError : 0);
        return false;
    }
    errno = 0;
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
        Fail("Unable to finish", errno != 0 ? errno : EIO);
        return false;
    }
    if (m_bRegular && qh::output::Size(m_pFile) != static_cast<long long>(m_nBytes)) {
        Fail("Unable to finish", EIO);
        return false;
    }
    if (m_bRegular && (!SyncFile() || !SyncName()))
        return false;
    DurableReached();
    const bool ok = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!ok) {
        m_error = qh::texts::FileError("Unable to finish", m_szPath, qh::texts::Reason(errno));
        return false;
    }
    return true;
}

}  // namespace qh
