// The output formats a recording can be written in, as data: one row per format with all the
// recorder needs to know of it. Nothing outside this table and the writers' own files names a
// concrete writer; the core holds the chosen row, the settings store its value and the window
// makes one radio per row.
//
// Adding a format:
//   1. its writer: one file pair in record/ implementing IRecordingWriter;
//   2. its row: a name in EFormat below (in the rows' order) and the row in
//      RecordingFormats.cpp, with a settings name no other row has (the "Format" key); the
//      "MP3" key, which older builds read, gets 1 only for MP3;
//   3. the place of its radio on the skin (ui/RecorderDlgLayout.cpp, kFormatRadios; the build
//      stops there until it has one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "record/RecordingWriter.h"

namespace qh {

class CRecordingCore;

// The rows' places in kRecordingFormats. The first is the default: always offered.
enum EFormat : std::size_t { kFormatWav, kFormatMp3, kFormatFlac, kFormatCount };

struct SRecordingFormat {
    const char* pszLabel;     // its radio's text
    const char* pszFileType;  // its name in the Save As dialog's list of types
    const char* pszExtension;
    // Its name in the settings' "Format" key.
    const char* pszSettingsName;
    // What the "MP3" key of the settings holds for it. The key was a yes/no: the values a
    // stored file may hold keep their meaning (0: WAV, anything else: MP3).
    int nSettingsValue;
    // What the user is told when the format can no longer be offered.
    const char* pszUnavailableText;
    // Whether the core can record in it now (MP3: the encoder bridge is ready).
    bool (*CanOffer)(const CRecordingCore& core);
    // Seconds of sound still fitting in nAvailable bytes at the format's bytes per second,
    // nFramesWritten into the running recording (whose files may each carry a header); writer
    // is the running recording's (null when it has none).
    double (*SecondsLeft)(const CRecordingCore& core, std::uint64_t nAvailable,
                          std::uint64_t nFramesWritten, const IRecordingWriter* writer);
    // A writer for one recording, set up for the core's sample format (std::bad_alloc when
    // there is no memory for it).
    std::unique_ptr<IRecordingWriter> (*MakeWriter)(CRecordingCore& core);
};

extern const SRecordingFormat kRecordingFormats[kFormatCount];

inline const SRecordingFormat& DefaultRecordingFormat() {
    return kRecordingFormats[0];
}
inline std::size_t FormatIndex(const SRecordingFormat& format) {
    return static_cast<std::size_t>(&format - kRecordingFormats);
}
// The row a stored settings value stands for: its own, else (a yes/no key's "yes") the row of
// the value 1, else the default.
const SRecordingFormat& FormatOfSettingsValue(int nValue);
// The FLAC compression level a recording is made at: 0 (fastest) to 8 (smallest); anything
// else is the default.
constexpr int kDefaultFlacLevel = 5;
int NormaliseFlacLevel(int nLevel);

// The row a "Format" key names (as written, case aside), or null for none.
const SRecordingFormat* FormatOfSettingsName(const char* pszName);

}  // namespace qh
