/*
 * Checks how the recorder's settings travel between a CRecorderState and an ini file, often down
 * to the exact bytes saved. A typical test gives the state known values, puts text in the file
 * with WriteFile or SaveRecorderSettings, loads it and compares the state, then saves and compares
 * the file. The state must be filled before a load, because some of its values stand in for keys
 * that are missing or refused. Refusals are remembered in two places: an SRefusedSettings that the
 * test hands from the load to the later saves, and a flag in the state itself for the input's
 * name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture/NoWaveInDevices.h"
#include "capture/WaveInApi.h"
#include "settings/ProfileStore.h"
#include "state/RecorderSettings.h"
#include "state/RecorderState.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

using qh::CRecorderState;

using qh::CProfileStore;
using qh::SRefusedSettings;
using qh::LoadRecorderSettings;
using qh::SaveRecorderSettings;
using qh::NormaliseMp3Bitrate;

using qh::CNoWaveInDevices;

namespace {

using qh::test::CScratchFolder;
using qh::test::ReadFile;
using qh::test::WriteFile;
using qh::test::Exists;

void SetPath(CRecorderState& state, const std::string& path) {
    // The bound is strict because the terminator needs a byte too. ASSERT_LT returns from this
    // function only: with a path that is too long the test is marked failed but runs on with the
    // path the state had before.
    ASSERT_LT(path.size(), sizeof(state.m_szPath));
    // The extra byte is the terminating zero, which c_str() guarantees.
    std::memcpy(state.m_szPath, path.c_str(), path.size() + 1);
}

// googletest builds a new fixture for each test, so a test starts with its own folder, store and
// state and sees nothing that another test wrote.
class Settings : public ::testing::Test {
protected:
    // The state as the window's initialisation leaves it before loading the settings.
    void SetDefaults(CRecorderState& state) {
        state.m_nDeviceId = 0;
        SetPath(state, "/home/u/Music/Song001.wav");
        // The format is a pointer into the shared table, so the tests compare addresses with it,
        // not contents.
        state.m_pFormat = &qh::kRecordingFormats[qh::kFormatWav];
        state.m_fDcOffset[0] = 0.0f;
        state.m_fDcOffset[1] = 0.0f;
        state.m_nMp3Bitrate = 128;
    }

    // Members are built in the order of declaration and each of these needs an earlier one: the
    // state takes the driver, the path comes from the folder and the store takes the path. Moving
    // one above what it uses would hand it an object not yet built. They are destroyed in reverse,
    // so the folder outlives the store.
    CNoWaveInDevices m_driver;
    CRecorderState m_state{m_driver};
    CScratchFolder m_folder;
    std::string m_strIni = m_folder / "quaverhound.ini";
    CProfileStore m_store{m_strIni};
};

TEST_F(Settings, NoFileGivesTheDefaultsAndCloseWritesThem) {
    SetDefaults(m_state);
    m_state.m_nDeviceId = 2;  // the default of "Device Id" is whatever the state holds
    m_state.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];  // the others have fixed defaults
    // Neither 0.3 nor 64 is a default, so the 0 and 128 expected below can only have been set by
    // the load.
    m_state.m_fDcOffset[0] = 0.3f;
    m_state.m_nMp3Bitrate = 64;
    LoadRecorderSettings(m_state, m_store);
    EXPECT_EQ(m_state.m_nDeviceId, 2);
    EXPECT_STREQ(m_state.m_szPath, "/home/u/Music/Song001.wav");
    EXPECT_EQ(m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_EQ(m_state.m_fDcOffset[0], 0.0f);
    EXPECT_EQ(m_state.m_fDcOffset[1], 0.0f);
    EXPECT_EQ(m_state.m_nMp3Bitrate, 128);
    EXPECT_FALSE(Exists(m_strIni));

    SaveRecorderSettings(m_state, m_store);
    // The whole text is compared, so the order of the sections and keys and the six decimals are
    // part of what is checked. There is no "Device name" line: the name is empty and the file had
    // no such key to clear.
    EXPECT_EQ(ReadFile(m_strIni),
              "[General]\n"
              "Device Id=2\n"
              "File name=/home/u/Music/Song001.wav\n"
              "Format=WAV\n"
              "MP3=0\n"
              "MP3 bit rate=128\n"
              "FLAC level=5\n"
              "Pre-record=0\n"
              "\n"
              "[Calibrate]\n"
              "Left=0.000000\n"
              "Right=0.000000\n");
}

TEST_F(Settings, SixValuesRoundTrip) {
    m_state.m_nDeviceId = 3;
    // The spaces, quotes and second "=" are deliberate: the value must run from the first "=" to
    // the end of the line, with nothing stripped or split.
    SetPath(m_state, "/tmp/take one/x=y 'ok'.mp3");
    m_state.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    m_state.m_fDcOffset[0] = 0.5f;
    // Six decimals are what "%f" writes, so this value survives as text and reads back as the same
    // float. One with more digits, such as 0.0019531, would come back changed and fail the exact
    // comparison below.
    m_state.m_fDcOffset[1] = -0.001953f;
    m_state.m_nMp3Bitrate = 256;
    std::snprintf(m_state.m_szDeviceName, sizeof(m_state.m_szDeviceName), "%s",
                  "alsa_input.usb-Mic-00.analog-stereo");
    m_state.m_nPreRecordSeconds = 10;
    SaveRecorderSettings(m_state, m_store);
    const std::string text = ReadFile(m_strIni);
    EXPECT_EQ(text,
              "[General]\n"
              "Device Id=3\n"
              "File name=/tmp/take one/x=y 'ok'.mp3\n"
              "Format=MP3\n"
              "MP3=1\n"
              "MP3 bit rate=256\n"
              "FLAC level=5\n"
              "Device name=alsa_input.usb-Mic-00.analog-stereo\n"
              "Pre-record=10\n"
              "\n"
              "[Calibrate]\n"
              "Left=0.500000\n"
              "Right=-0.001953\n");

    // A second state is loaded, so a value that the load fails to set cannot pass by being left
    // over from the one that was saved.
    CRecorderState loaded(m_driver);
    SetDefaults(loaded);
    LoadRecorderSettings(loaded, m_store);
    EXPECT_EQ(loaded.m_nDeviceId, 3);
    EXPECT_STREQ(loaded.m_szPath, "/tmp/take one/x=y 'ok'.mp3");
    EXPECT_EQ(loaded.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatMp3]);
    EXPECT_EQ(loaded.m_fDcOffset[0], 0.5f);
    EXPECT_EQ(loaded.m_fDcOffset[1], -0.001953f);
    EXPECT_EQ(loaded.m_nMp3Bitrate, 256);
    EXPECT_STREQ(loaded.m_szDeviceName, "alsa_input.usb-Mic-00.analog-stereo");
    EXPECT_EQ(loaded.m_nPreRecordSeconds, 10);

    SaveRecorderSettings(loaded, m_store);  // the same values write the same file
    EXPECT_EQ(ReadFile(m_strIni), text);

    // Back to the default input: the name is cleared, not left for the next start to find.
    loaded.m_szDeviceName[0] = '\0';
    SaveRecorderSettings(loaded, m_store);
    // The key keeps its place after "FLAC level" with nothing after the "=". Once a file has the
    // key, an empty name is written over the old one instead of being left out.
    EXPECT_NE(ReadFile(m_strIni).find("FLAC level=5\nDevice name=\n"), std::string::npos)
        << ReadFile(m_strIni);
}

// Shows what a save does to a file laid out by hand. Sections and keys match whatever their case
// and keep their spelling and order, comments and unknown sections stay, and the spaces around "="
// go from the lines that are rewritten. Keys the file lacked are added at the end of their
// section, here Device Id, Format and those after it under [GENERAL].
TEST_F(Settings, SaveUpdatesAHandEditedFileInPlace) {
    WriteFile(m_strIni,
              "# written by hand\n"
              "[calibrate]\n"
              "right = 0.25\n"
              "left=abc\n"
              "[Extra]\n"
              "keep=me\n"
              "[GENERAL]\n"
              "file NAME = /old.wav\n"
              "MP3=yes\n");
    SetDefaults(m_state);
    LoadRecorderSettings(m_state, m_store);
    EXPECT_STREQ(m_state.m_szPath, "/old.wav");
    EXPECT_EQ(m_state.m_pFormat.load(),
              &qh::kRecordingFormats[qh::kFormatWav]);  // "yes" is no integer
    // "abc" reads as 0, so the save below turns that line into "left=0.000000".
    EXPECT_EQ(m_state.m_fDcOffset[0], 0.0f);
    EXPECT_EQ(m_state.m_fDcOffset[1], 0.25f);

    m_state.m_nDeviceId = 1;
    SaveRecorderSettings(m_state, m_store);
    EXPECT_EQ(ReadFile(m_strIni),
              "# written by hand\n"
              "[calibrate]\n"
              "right=0.250000\n"
              "left=0.000000\n"
              "[Extra]\n"
              "keep=me\n"
              "[GENERAL]\n"
              "file NAME=/old.wav\n"
              "MP3=0\n"
              "Device Id=1\n"
              "Format=WAV\n"
              "MP3 bit rate=128\n"
              "FLAC level=5\n"
              "Pre-record=0\n");
}

TEST_F(Settings, FileNameThatDoesNotFitIsRefused) {
    SetDefaults(m_state);
    // The slash and 1022 letters make 1023 characters, or 1024 bytes with the terminator: the
    // longest name that is accepted. The next one has a single letter more and is refused whole,
    // not cut.
    const std::string fits = "/" + std::string(1022, 'a');
    const std::string tooLong = "/" + std::string(1023, 'a');
    const std::string overLongLine = "/" + std::string(20000, 'a');
    for (const std::string& stored : {tooLong, overLongLine}) {
        // Device Id stands after the long line on purpose: reading 4 shows that the line, even at
        // some 20,000 bytes, does not hide the one that follows it.
        WriteFile(m_strIni, "[General]\nFile name=" + stored + "\nDevice Id=4\n");
        LoadRecorderSettings(m_state, m_store);
        EXPECT_STREQ(m_state.m_szPath, "/home/u/Music/Song001.wav");
        EXPECT_EQ(m_state.m_nDeviceId, 4);  // the other settings still load
    }
    WriteFile(m_strIni, "[General]\nFile name=" + fits + "\n");
    LoadRecorderSettings(m_state, m_store);
    EXPECT_EQ(std::string(m_state.m_szPath), fits);
}

TEST_F(Settings, OffsetsThatAreNoNumbersReadAsZero) {
    SetDefaults(m_state);
    // atof accepts "nan" and "-inf" as numbers, so these arrive as a real NaN and a real infinity,
    // not as garbage that already reads as 0. The load itself has to turn them into 0.
    WriteFile(m_strIni, "[Calibrate]\nLeft=nan\nRight=-inf\n");
    LoadRecorderSettings(m_state, m_store);
    EXPECT_EQ(m_state.m_fDcOffset[0], 0.0f);
    EXPECT_EQ(m_state.m_fDcOffset[1], 0.0f);
    // 1e39 is above the largest float, about 3.4e38, so the store gives infinity for it, and that
    // too must end as 0.
    WriteFile(m_strIni, "[Calibrate]\nLeft=1e39\nRight=0.000000\n");
    LoadRecorderSettings(m_state, m_store);
    EXPECT_EQ(m_state.m_fDcOffset[0], 0.0f);
}

// The accepted range is -1 to 1 with both ends included. A value outside it becomes 0 and is not
// pulled to the nearest end: "2" gives 0, not 1. "1.000001" still differs from 1 as a float, so it
// tests the edge closely.
TEST_F(Settings, OffsetsBeyondFullScaleReadAsZero) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"2", 0.0f},    {"1e30", 0.0f},
        {"-1.5", 0.0f}, {"1.000001", 0.0f},
        {"nan", 0.0f},  {"-inf", 0.0f},
        {"1", 1.0f},    {"-1", -1.0f},
        {"0.5", 0.5f},  {"-0.001953", -0.001953f},
    };
    for (const auto& c : cases) {
        SetDefaults(m_state);
        // Starts the right offset away from 0, so a 0 afterwards shows that the load replaced the
        // old value and did not just leave it.
        m_state.m_fDcOffset[1] = 0.7f;
        WriteFile(m_strIni,
                  std::string("[Calibrate]\nLeft=") + c.text + "\nRight=" + c.text + "\n");
        LoadRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_state.m_fDcOffset[0], c.value) << c.text;
        EXPECT_EQ(m_state.m_fDcOffset[1], c.value) << c.text;
    }
}

// What loading refuses stays in the file as the user wrote it; only a value the user then
// changes replaces it.
TEST_F(Settings, RefusedValuesAreKeptInTheFile) {
    // 1100 characters, too long for the state's path, so the load refuses it and keeps the default
    // path.
    const std::string longPath = "/" + std::string(1099, 'p');
    const std::string text = "[General]\nFile name=" + longPath +
                             "\nDevice Id=1\nFormat=WAV\nMP3=0\nMP3 bit rate=128\nFLAC level=5\n"
                             "\n[Calibrate]\nLeft=2\n"
                             "Right=nan\n";
    WriteFile(m_strIni, text);
    SetDefaults(m_state);
    SRefusedSettings refused;
    // The record filled here must go to the saves that follow. Without it a save could not tell
    // that the 0 in the state stands for a "2" or "nan" in the file.
    LoadRecorderSettings(m_state, m_store, &refused);
    EXPECT_STREQ(m_state.m_szPath, "/home/u/Music/Song001.wav");
    EXPECT_EQ(m_state.m_fDcOffset[0], 0.0f);
    EXPECT_TRUE(SaveRecorderSettings(m_state, m_store, &refused));
    std::string saved = text;  // with the key the file did not have yet
    // The text found begins with the newline that ends "FLAC level=5"; adding 1 steps past it, so
    // the new line lands before the blank line that closes the section.
    saved.insert(saved.find("\n\n[Calibrate]") + 1, "Pre-record=0\n");
    EXPECT_EQ(ReadFile(m_strIni), saved);

    SetPath(m_state, "/m/chosen.wav");
    m_state.m_fDcOffset[1] = 0.25f;
    // The same record serves a second save. The path and the right offset have changed since the
    // load and are written; the left one is still the 0 that the load gave, so its "2" stays.
    EXPECT_TRUE(SaveRecorderSettings(m_state, m_store, &refused));
    EXPECT_EQ(ReadFile(m_strIni),
              "[General]\nFile name=/m/chosen.wav\nDevice Id=1\nFormat=WAV\nMP3=0\n"
              "MP3 bit rate=128\nFLAC level=5\nPre-record=0\n\n[Calibrate]\nLeft=2\nRight=0.250000\n");
}

// An input's name as long as the buffer or longer cannot be the name of any input we list: it
// is refused, not cut, and stays in the file with its place until the user chooses an input.
TEST_F(Settings, AnInputNameThatDoesNotFitIsRefusedAndKept) {
    const struct {
        std::size_t bytes;
        bool refused;
    } cases[] = {{255, false}, {256, true}, {300, true}, {4000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string name(c.bytes, 'n');
        const std::string text =
            "[General]\nDevice Id=3\nFile name=/m/a.wav\nFormat=WAV\nMP3=0\n"
            "MP3 bit rate=128\nFLAC level=5\nDevice name=" +
            name +
            "\nPre-record=0\n\n[Calibrate]\nLeft=0.000000\n"
            "Right=0.000000\n";
        WriteFile(m_strIni, text);
        SetDefaults(m_state);
        // Cleared first, so that a flag found set below can only come from this load.
        m_state.m_bDeviceNameRefused = false;
        // No SRefusedSettings is passed here: the refusal of an input's name is kept in the
        // state's own flag, and the save obeys that flag without a record.
        LoadRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_state.m_bDeviceNameRefused, c.refused);
        EXPECT_EQ(std::string(m_state.m_szDeviceName), c.refused ? "" : name);
        if (!c.refused)
            continue;
        // The window opens the default input meanwhile.
        m_state.m_nDeviceId = 0;
        // The state now says input 0 while the file says 3. As long as the flag is set, neither
        // "Device Id" nor "Device name" may be written, or the file would pair the old name with
        // the wrong number.
        EXPECT_TRUE(SaveRecorderSettings(m_state, m_store));
        EXPECT_EQ(ReadFile(m_strIni), text);

        // The user chooses an input: both keys are the choice's.
        m_state.m_bDeviceNameRefused = false;
        m_state.m_nDeviceId = 1;
        std::snprintf(m_state.m_szDeviceName, sizeof(m_state.m_szDeviceName), "mic.usb");
        EXPECT_TRUE(SaveRecorderSettings(m_state, m_store));
        const std::string saved = ReadFile(m_strIni);
        EXPECT_NE(saved.find("Device Id=1\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Device name=mic.usb\n"), std::string::npos) << saved;
    }
}

// A file saved by an editor that starts it with a byte-order mark: its [General] counts, and
// saving updates it instead of appending a second one of defaults.
TEST_F(Settings, ByteOrderMarkHidesNothing) {
    // These three bytes are the UTF-8 byte-order mark. The last escape ends at "[" because that is
    // no hexadecimal digit; a letter from A to F in its place would be taken into the escape.
    WriteFile(m_strIni, "\xEF\xBB\xBF[General]\nDevice Id=2\nFile name=/m/take.wav\n");
    SetDefaults(m_state);
    LoadRecorderSettings(m_state, m_store);
    EXPECT_EQ(m_state.m_nDeviceId, 2);
    EXPECT_STREQ(m_state.m_szPath, "/m/take.wav");
    SaveRecorderSettings(m_state, m_store);
    EXPECT_EQ(ReadFile(m_strIni),
              "\xEF\xBB\xBF[General]\nDevice Id=2\nFile name=/m/take.wav\nFormat=WAV\nMP3=0\n"
              "MP3 bit rate=128\nFLAC level=5\nPre-record=0\n\n[Calibrate]\nLeft=0.000000\nRight=0.000000\n");
}

TEST_F(Settings, FailedSaveIsReportedWithItsReason) {
    WriteFile(m_folder / "plain", "x");
    // "plain" is a file, yet the path uses it as a folder, so the write fails whatever rights the
    // user running the test has.
    CProfileStore store(m_folder / "plain/quaverhound.ini");
    SetDefaults(m_state);
    std::string error;
    // Null stands for no record of refused values; the reason for a failure is still handed out
    // through the last argument.
    EXPECT_FALSE(SaveRecorderSettings(m_state, store, nullptr, &error));
    EXPECT_EQ(error, "Not a directory");
    // Emptied by the test, so the check after the good save shows that success adds no text, not
    // that it clears an old message.
    error.clear();
    EXPECT_TRUE(SaveRecorderSettings(m_state, m_store, nullptr, &error));
    EXPECT_EQ(error, "");
}

TEST_F(Settings, BitRateIsTheWindowsToCheck) {
    SetDefaults(m_state);
    WriteFile(m_strIni, "[General]\nMP3 bit rate=192\nMP3=1\n");
    LoadRecorderSettings(m_state, m_store);
    // The load passes 192 through unchecked. Limiting the rate is a separate step for the caller,
    // who must run NormaliseMp3Bitrate before relying on the value.
    EXPECT_EQ(m_state.m_nMp3Bitrate, 192);
    EXPECT_EQ(m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatMp3]);
    m_state.m_nMp3Bitrate = NormaliseMp3Bitrate(m_state.m_nMp3Bitrate);
    SaveRecorderSettings(m_state, m_store);
    EXPECT_EQ(m_store.GetProfileInt("General", "MP3 bit rate", 0), 128);

    const struct {
        int in, out;
    } rates[] = {{64, 64}, {128, 128}, {256, 256}, {0, 128}, {-64, 128}, {192, 128}, {320, 128}};
    for (const auto& r : rates)
        EXPECT_EQ(NormaliseMp3Bitrate(r.in), r.out) << r.in;
}

// The "MP3" key was a yes/no: every value a stored file may hold keeps the format it meant, and
// what is saved again is the format's own value.
TEST_F(Settings, TheFormatKeyKeepsWhatEveryStoredValueMeant) {
    const struct {
        const char* stored;
        qh::EFormat format;
        int saved;
    } cases[] = {
        {"0", qh::kFormatWav, 0},  {"1", qh::kFormatMp3, 1},   {"2", qh::kFormatMp3, 1},
        {"-1", qh::kFormatMp3, 1}, {"yes", qh::kFormatWav, 0}, {"", qh::kFormatWav, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SetDefaults(m_state);
        // Each case replaces the whole file. Otherwise the "Format" key saved by the case before
        // would decide the load and the "MP3" key would not be tested.
        WriteFile(m_strIni, std::string("[General]\nMP3=") + c.stored + "\n");
        LoadRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_state.m_pFormat.load(), &qh::kRecordingFormats[c.format]);
        SaveRecorderSettings(m_state, m_store);
        // -9 is never a saved value, so a key missing from the file fails here instead of passing
        // as a default.
        EXPECT_EQ(m_store.GetProfileInt("General", "MP3", -9), c.saved);
    }
}

// "Format" names the format; a file without it (or with a name no build of ours wrote) is read
// by the "MP3" key as before. "MP3" is still written, 1 only for MP3, so an older build reads a
// FLAC choice as WAV.
TEST_F(Settings, TheFormatNameWinsAndTheYesNoKeyStaysForOlderBuilds) {
    const struct {
        const char* text;
        qh::EFormat format;
        const char* savedName;
        int savedMp3;
    } cases[] = {
        {"Format=FLAC\nMP3=0\n", qh::kFormatFlac, "FLAC", 0},
        {"Format=flac\n", qh::kFormatFlac, "FLAC", 0},
        {"Format=FLAC\nMP3=1\n", qh::kFormatFlac, "FLAC", 0},
        {"Format=WAV\nMP3=1\n", qh::kFormatWav, "WAV", 0},
        {"Format=MP3\nMP3=0\n", qh::kFormatMp3, "MP3", 1},
        {"MP3=1\n", qh::kFormatMp3, "MP3", 1},
        {"Format=OGG\nMP3=1\n", qh::kFormatMp3, "MP3", 1},
        {"Format=\n", qh::kFormatWav, "WAV", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetDefaults(m_state);
        WriteFile(m_strIni, std::string("[General]\n") + c.text);
        LoadRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_state.m_pFormat.load(), &qh::kRecordingFormats[c.format]);
        SaveRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_store.GetProfileString("General", "Format", ""), c.savedName);
        EXPECT_EQ(m_store.GetProfileInt("General", "MP3", -9), c.savedMp3);
    }
}

TEST_F(Settings, FlacLevelOutsideZeroToEightIsTheDefault) {
    const struct {
        const char* stored;
        int level;
    } cases[] = {{"0", 0}, {"8", 8}, {"3", 3}, {"9", 5}, {"-1", 5}, {nullptr, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(missing)");
        SetDefaults(m_state);
        // 2 is in range but is expected in no case, so a load that left the old level alone would
        // fail, with the key missing as well.
        m_state.m_nFlacLevel = 2;
        WriteFile(m_strIni, std::string("[General]\n") +
                                (c.stored != nullptr ? std::string("FLAC level=") + c.stored + "\n"
                                                     : std::string()));
        LoadRecorderSettings(m_state, m_store);
        EXPECT_EQ(m_state.m_nFlacLevel, c.level);
    }
}

// The seconds kept before Record: a stored value that is not a choice keeps the largest
// choice not above it (never more sound than was asked for); garbage and a missing key, none.
TEST_F(Settings, PreRecordReadsAsTheNearestChoiceNotAbove) {
    const struct {
        const char* stored;
        // The choices are 0, 2, 5, 10 and 30. A value between two goes down, so 29 gives 10 and
        // not 30; one above 30 gives 30 and a negative one gives 0.
        int seconds;
    } cases[] = {{"0", 0},     {"1", 0},   {"2", 2},   {"4", 2},   {"5", 5},
                 {"7", 5},     {"10", 10}, {"29", 10}, {"30", 30}, {"31", 30},
                 {"3600", 30}, {"-2", 0},  {"abc", 0}, {"", 0},    {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(missing)");
        SetDefaults(m_state);
        m_state.m_nPreRecordSeconds = 5;  // not what a missing key gives
        std::string text = "[General]\nMP3=0\n";
        if (c.stored != nullptr)
            text += std::string("Pre-record=") + c.stored + "\n";
        WriteFile(m_strIni, text);
        CProfileStore store(m_strIni);
        LoadRecorderSettings(m_state, store);
        EXPECT_EQ(m_state.m_nPreRecordSeconds, c.seconds);
    }
}

}  // namespace

namespace {

// The input also recorded and how, through a save and a load; a file that never named one
// keeps no such keys, and one whose value is neither word reads as mixed.
TEST_F(Settings, SecondInputRoundTripsAndStaysOutOfFilesWithoutOne) {
    // The type needs a name because the loop below runs over a braced list, whose elements must
    // state their type to be deduced.
    struct Row {
        const char* name;
        qh::TwoInputMode mode;
        const char* stored;
    };
    for (const Row& r : {Row{"alsa_output.pci.analog-stereo.monitor", qh::TwoInputMode::Split,
                             "split"},
                         Row{"bluez_source.headset", qh::TwoInputMode::Mix, "mix"}}) {
        // A folder for each pass, so the second pass cannot find the keys that the first one
        // saved.
        CScratchFolder folder;
        CProfileStore store{folder / "quaverhound.ini"};
        CRecorderState state{m_driver};
        SetDefaults(state);
        std::snprintf(state.m_szSecondDeviceName, sizeof(state.m_szSecondDeviceName), "%s",
                      r.name);
        state.m_twoInputs = r.mode;
        SaveRecorderSettings(state, store);
        const std::string text = ReadFile(folder / "quaverhound.ini");
        // One search for both lines also checks that the mode is written directly after the name.
        EXPECT_NE(text.find(std::string("Second device name=") + r.name + "\nTwo inputs=" +
                            r.stored + "\n"),
                  std::string::npos)
            << text;
        CRecorderState loaded{m_driver};
        SetDefaults(loaded);
        LoadRecorderSettings(loaded, store);
        EXPECT_STREQ(loaded.m_szSecondDeviceName, r.name);
        EXPECT_EQ(loaded.m_twoInputs, r.mode) << r.stored;
    }

    SetDefaults(m_state);
    SaveRecorderSettings(m_state, m_store);
    EXPECT_EQ(ReadFile(m_strIni).find("Second"), std::string::npos);
    // "Split!" is not the word "split", so the mode falls back to mixing, while the name beside it
    // is still loaded.
    WriteFile(m_strIni, "[General]\nSecond device name=mic\nTwo inputs=Split!\n");
    LoadRecorderSettings(m_state, m_store);
    EXPECT_STREQ(m_state.m_szSecondDeviceName, "mic");
    EXPECT_EQ(m_state.m_twoInputs, qh::TwoInputMode::Mix);
}

}  // namespace

namespace {

// The hands-free choices through a save and a load: values out of range come back in range,
// a start time that is no clock time is off and its text stays in the file, and a file that
// never held one of them gets none of the keys.
TEST_F(Settings, HandsFreeChoicesRoundTripAndStayOutOfFilesWithoutThem) {
    SetDefaults(m_state);
    SaveRecorderSettings(m_state, m_store);
    // Both "Start on sound" and "Start at" begin with this word, so one search covers the two
    // keys.
    EXPECT_EQ(ReadFile(m_strIni).find("Start"), std::string::npos);

    m_state.m_takeSettings.bStartOnSound = true;
    m_state.m_takeSettings.nLevelDb = -42;
    m_state.m_takeSettings.nReleaseSeconds = 12;
    // The start time is held as minutes after midnight: 21 * 60 + 5 is 1265, which the file shows
    // as "21:05".
    m_state.m_takeSettings.nStartAtMinute = 21 * 60 + 5;
    m_state.m_takeSettings.nStopAfterMinutes = 90;
    m_state.m_takeSettings.nSplitMinutes = 30;
    SaveRecorderSettings(m_state, m_store);
    const std::string text = ReadFile(m_strIni);
    EXPECT_NE(text.find("Start on sound=1\nSound level=-42\nRelease=12\nStart at=21:05\n"
                        "Stop after=90\nSplit every=30\n"),
              std::string::npos)
        << text;
    CRecorderState loaded{m_driver};
    SetDefaults(loaded);
    LoadRecorderSettings(loaded, m_store);
    EXPECT_TRUE(loaded.m_takeSettings.bStartOnSound);
    EXPECT_EQ(loaded.m_takeSettings.nLevelDb, -42);
    EXPECT_EQ(loaded.m_takeSettings.nReleaseSeconds, 12);
    EXPECT_EQ(loaded.m_takeSettings.nStartAtMinute, 21 * 60 + 5);
    EXPECT_EQ(loaded.m_takeSettings.nStopAfterMinutes, 90);
    EXPECT_EQ(loaded.m_takeSettings.nSplitMinutes, 30);

    WriteFile(m_strIni, "[General]\nStart on sound=7\nSound level=-99\nRelease=0\n"
                        "Start at=9pm\nStop after=-5\nSplit every=5000\n");
    // The state still holds 21:05 and the other choices from the load above, so the results below
    // also show that bad text replaces earlier values and does not leave them standing.
    LoadRecorderSettings(loaded, m_store);
    EXPECT_TRUE(loaded.m_takeSettings.bStartOnSound);
    // Numbers out of range move to the nearest end, unlike the FLAC level: -99 becomes -60, a
    // release of 0 becomes 1, -5 becomes 0 and 5000 becomes 1440, the minutes in a day.
    EXPECT_EQ(loaded.m_takeSettings.nLevelDb, -60);
    EXPECT_EQ(loaded.m_takeSettings.nReleaseSeconds, 1);
    EXPECT_EQ(loaded.m_takeSettings.nStartAtMinute, qh::takes::kNoStartTime);
    EXPECT_EQ(loaded.m_takeSettings.nStopAfterMinutes, 0);
    EXPECT_EQ(loaded.m_takeSettings.nSplitMinutes, 1440);
    SRefusedSettings refused;
    // Loaded once more, now with a record, because the load above kept none. The save then finds
    // the start time still off and leaves "9pm" in the file.
    LoadRecorderSettings(loaded, m_store, &refused);
    SaveRecorderSettings(loaded, m_store, &refused);
    EXPECT_EQ(m_store.GetProfileString("General", "Start at", ""), "9pm");
    // A time set after the load counts as the user's choice and replaces the refused text: 360
    // minutes are written as "06:00", the hour with two digits.
    loaded.m_takeSettings.nStartAtMinute = 6 * 60;
    SaveRecorderSettings(loaded, m_store, &refused);
    EXPECT_EQ(m_store.GetProfileString("General", "Start at", ""), "06:00");
}

}  // namespace
