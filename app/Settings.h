// The recorder's six settings and their way between the recorder state and the profile store,
// in the order in which they are both written and read. The window's LoadSettings and
// SaveSettings forward here.
#pragma once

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
// After the six: the lasting name of the input, for drivers that have one.
constexpr char kKeyDeviceName[] = "Device name";

// Reads the six settings into the state. A missing key leaves the default: for "Device Id" and
// "File name" the value the state holds, for the others WAV, offsets 0.0 and 128 kbit/s.
// A stored file name that does not fit m_szPath is refused whole, and an offset that is not a
// finite number reads as 0.0. The bit rate and the MP3 switch are not checked here: the
// window checks them against the encoder right after.
void LoadRecorderSettings(CRecorderState& state, const CProfileStore& store);

// Writes the six settings from the state. Failures are not reported.
void SaveRecorderSettings(const CRecorderState& state, CProfileStore& store);

// 64, 128 and 256 kbit/s stay, any other rate becomes 128.
int NormaliseMp3Bitrate(int nBitrate);
