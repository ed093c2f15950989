// The recorder's settings (the six it always had, then the seconds kept before Record) and their
// way between the recorder state and the profile store, in the order in which they are both
// written and read. The window's LoadSettings and SaveSettings reach here through the program's
// settings service (app/StoredSettings).
#pragma once

#include <string>

namespace qh {

class CProfileStore;
class CRecorderState;

constexpr char kSectionGeneral[] = "General";
constexpr char kSectionCalibrate[] = "Calibrate";
constexpr char kKeyDeviceId[] = "Device Id";
constexpr char kKeyFileName[] = "File name";
constexpr char kKeyMp3[] = "MP3";
constexpr char kKeyLeft[] = "Left";
constexpr char kKeyRight[] = "Right";
constexpr char kKeyMp3Bitrate[] = "MP3 bit rate";
// The format by name ("WAV", "MP3", "FLAC"); a file without it says MP3 or not in "MP3", which
// is still written for older builds. The FLAC compression level, 0-8.
constexpr char kKeyFormat[] = "Format";
constexpr char kKeyFlacLevel[] = "FLAC level";
// After the six: the lasting name of the input, for drivers that have one.
constexpr char kKeyDeviceName[] = "Device name";
// Seconds kept before Record; after the device name, so older files read as before.
constexpr char kKeyPreRecord[] = "Pre-record";
// A second input recorded with the first, by its lasting name, and how: "mix" or "split".
constexpr char kKeySecondDeviceName[] = "Second device name";
constexpr char kKeyTwoInputs[] = "Two inputs";
// Hands-free recording: on sound (0/1, its level in dB, the release in seconds), the start
// time ("HH:MM", empty for none), "Stop after" and "New file every" in minutes (0 for off).
constexpr char kKeyStartOnSound[] = "Start on sound";
constexpr char kKeySoundLevel[] = "Sound level";
constexpr char kKeyRelease[] = "Release";
constexpr char kKeyStartAt[] = "Start at";
constexpr char kKeyStopAfter[] = "Stop after";
constexpr char kKeySplitEvery[] = "Split every";

// The stored values that loading refused, and what the state was given instead: as long as the
// state still holds that, saving leaves the file's own text alone instead of replacing the
// user's value with a default.
struct SRefusedSettings {
    bool bPath = false;
    std::string strPathGiven;
    bool bOffset[2] = {false, false};
    // A "Start at" that is no clock time: no start time, and the file keeps the text until
    // the user sets one.
    bool bStartAt = false;
    std::string strStartAtGiven;
};

// Reads the settings into the state. A missing key leaves the default: for "Device Id" and
// "File name" the value the state holds, for the others WAV, offsets 0.0, 128 kbit/s and nothing
// kept before Record. A stored file name that does not fit m_szPath is refused whole, and so is an
// input's name that does not fit m_szDeviceName (the state's m_bDeviceNameRefused then says so);
// an offset that is not a number from -1 to 1 reads as 0.0; the path and the offsets are noted in
// refused when it is given. The
// bit rate and the MP3 switch are not checked here: the window checks them against the encoder
// right after.
void LoadRecorderSettings(CRecorderState& state, const CProfileStore& store,
                          SRefusedSettings* refused = nullptr);

// Writes the settings from the state, except the refused ones the state has not changed (while
// m_bDeviceNameRefused holds, "Device Id" and "Device name" stay as the file has them).
// Returns false when any of them did not reach the disk, with the first reason in error.
bool SaveRecorderSettings(const CRecorderState& state, CProfileStore& store,
                          const SRefusedSettings* refused = nullptr, std::string* error = nullptr);

// 64, 128 and 256 kbit/s stay, any other rate becomes 128.
int NormaliseMp3Bitrate(int nBitrate);

}  // namespace qh
