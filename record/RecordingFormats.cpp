/*
 * Fills the table of recording formats and finds rows in it from stored settings. A row joins a
 * format's names and settings values to functions that say whether it can be recorded now,
 * estimate the seconds that still fit, and make a writer set up from the core's fields. The
 * estimates turn the core's sample format or bit rate into bytes per second and leave the division
 * of the free space to diskspace::SecondsLeft.
 */
#include "record/RecordingFormats.h"

#include "record/DiskSpace.h"
#include "record/FlacWriter.h"
#include "record/Mp3Writer.h"
#include "record/RecordTexts.h"
#include "record/RecordingCore.h"
#include "record/WavWriter.h"

namespace qh {

namespace {

// Two channels at 16 bits give 2 × (16 / 8) = 4 bytes. The factors are widened first, so the
// products built on this are 64-bit.
std::uint64_t FrameBytes(const CRecordingCore& core) {
    return static_cast<std::uint64_t>(core.m_nChannels) *
           static_cast<std::uint64_t>(core.m_nBitsPerSample / 8);
}

// Data bytes one WAV file holds before the recording continues in the next take.
std::uint64_t WavTakeBytes(const CRecordingCore& core) {
    // 0 means no limit of its own was asked for and becomes the most a WAV file can hold, as does
    // anything larger; WavSecondsLeft takes a remainder by the result, so a 0 must not get
    // through.
    const std::uint64_t asked = core.m_nTakeDataBytes;
    return asked == 0 || asked > CWavWriter::kMaxDataBytes ? CWavWriter::kMaxDataBytes : asked;
}

bool AlwaysOffered(const CRecordingCore&) {
    return true;
}

double WavSecondsLeft(const CRecordingCore& core, std::uint64_t nAvailable,
                      std::uint64_t nFramesWritten, const IRecordingWriter*) {
    const std::uint64_t frameBytes = FrameBytes(core);
    const std::uint64_t limit = WavTakeBytes(core);
    // Bytes already in the current file, found from the whole recording's count: with 4-byte
    // frames and a limit of 1000 bytes, 600 frames are 2400 bytes, so 400 are in this file and 600
    // still fit.
    const std::uint64_t inTake = nFramesWritten * frameBytes % limit;
    return qh::diskspace::SecondsLeft(nAvailable,
                                      static_cast<std::uint64_t>(core.m_nSampleRate) * frameBytes,
                                      limit - inTake, limit, CWavWriter::kHeaderBytes);
}

std::unique_ptr<IRecordingWriter> MakeWavWriter(CRecordingCore& core) {
    auto writer = std::make_unique<CWavWriter>();
    writer->SetFormat(core.m_nSampleRate, core.m_nBitsPerSample, core.m_nChannels);
    // The same limit WavSecondsLeft counts with; if the two differed, the estimate would place the
    // file changes where the writer does not make them.
    writer->SetDataLimit(WavTakeBytes(core));
    return writer;
}

bool Mp3Offered(const CRecordingCore& core) {
    return core.m_encoder.IsReady() != 0;
}

double Mp3SecondsLeft(const CRecordingCore& core, std::uint64_t nAvailable, std::uint64_t,
                      const IRecordingWriter*) {
    // The bit rate is in thousands of bits per second: 128 gives 16000 bytes. The whole free space
    // counts as room in the current file, with no further files or headers.
    return qh::diskspace::SecondsLeft(
        nAvailable, static_cast<std::uint64_t>(core.m_nMp3Bitrate) * 1000 / 8, nAvailable, 0, 0);
}

std::unique_ptr<IRecordingWriter> MakeMp3Writer(CRecordingCore& core) {
    // Works with the core's own encoder, the one Mp3Offered asks about.
    auto writer = std::make_unique<CMp3Writer>(core.m_encoder);
    writer->SetSampleRate(core.m_nSampleRate);
    return writer;
}

// At the rate this file has grown at so far; before its first second, at WAV's, which FLAC
// never needs more than: the time told is then at least what is left.
double FlacSecondsLeft(const CRecordingCore& core, std::uint64_t nAvailable, std::uint64_t,
                       const IRecordingWriter* writer) {
    const double measured = writer != nullptr ? writer->BytesPerSecond() : 0.0;
    // A measured rate below 1 also falls back to the WAV rate, so a tiny value is never rounded
    // down to a rate of 0.
    const std::uint64_t rate =
        measured >= 1.0 ? static_cast<std::uint64_t>(measured + 0.5)
                        : static_cast<std::uint64_t>(core.m_nSampleRate) * FrameBytes(core);
    return qh::diskspace::SecondsLeft(nAvailable, rate, nAvailable, 0, 0);
}

std::unique_ptr<IRecordingWriter> MakeFlacWriter(CRecordingCore& core) {
    auto writer = std::make_unique<CFlacWriter>();
    writer->SetFormat(core.m_nSampleRate, core.m_nChannels, core.m_nBlockFrames);
    writer->SetLevel(core.m_nFlacLevel);
    return writer;
}

}  // namespace

// The rows must stand in the order of EFormat, because FormatIndex is the position in this array.
// A row left out would still compile and leave null pointers at the end.
const SRecordingFormat kRecordingFormats[kFormatCount] = {
    {"WAV", "Wav file", ".wav", "WAV", 0, "", &AlwaysOffered, &WavSecondsLeft, &MakeWavWriter},
    {"MP3", "MP3", ".mp3", "MP3", 1, qh::texts::kMp3Unavailable, &Mp3Offered, &Mp3SecondsLeft,
     &MakeMp3Writer},
    {"FLAC", "FLAC file", ".flac", "FLAC", 0, "", &AlwaysOffered, &FlacSecondsLeft,
     &MakeFlacWriter},
};

const SRecordingFormat& FormatOfSettingsValue(int nValue) {
    const SRecordingFormat* yes = &DefaultRecordingFormat();
    for (const SRecordingFormat& format : kRecordingFormats) {
        // The first match wins: WAV and FLAC both hold 0, so 0 gives WAV, and FLAC can be found
        // only by its name.
        if (format.nSettingsValue == nValue)
            return format;
        if (format.nSettingsValue == 1)
            yes = &format;
    }
    // Reached when no row holds the value itself: 7 gives the MP3 row, remembered in the loop as
    // the one with 1.
    return nValue != 0 ? *yes : DefaultRecordingFormat();
}

// The header repeats the number so that its users need not include the FLAC writer; the build
// stops if the two drift apart.
static_assert(kDefaultFlacLevel == CFlacWriter::kDefaultLevel, "one default FLAC level");

int NormaliseFlacLevel(int nLevel) {
    return CFlacWriter::NormaliseLevel(nLevel);
}

// pszName must not be null. Only the letters A to Z are folded, whatever the locale.
const SRecordingFormat* FormatOfSettingsName(const char* pszName) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const SRecordingFormat& format : kRecordingFormats) {
        const char* a = format.pszSettingsName;
        const char* b = pszName;
        // A name that ends early differs from the row's next letter, so b never moves past its
        // terminator.
        while (*a != '\0' && lower(*a) == lower(*b)) {
            ++a;
            ++b;
        }
        // Both must have ended: "wav" finds WAV, "wave" does not.
        if (*a == '\0' && *b == '\0')
            return &format;
    }
    return nullptr;
}

}  // namespace qh
