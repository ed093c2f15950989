#include "state/RecorderSettings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "record/PreRecord.h"
#include "record/TakeSettings.h"
#include "settings/ProfileStore.h"
#include "state/RecorderState.h"

namespace qh {

namespace {

// A NaN or infinite offset would poison every sample of the capture path, and one beyond full
// scale would pin a channel or flatten the whole recording: such a value counts as garbage.
bool IsUsableOffset(float f) {
    return std::isfinite(f) && f >= -1.0f && f <= 1.0f;
}

}  // namespace

void LoadRecorderSettings(CRecorderState& state, const CProfileStore& store,
                          SRefusedSettings* refused) {
    SRefusedSettings noted;
    const CWaveInDriver& driver = state.Driver();
    state.m_nDeviceId = driver.ListPlaceOf(
        store.GetProfileInt(kSectionGeneral, kKeyDeviceId, driver.StoredIdOf(state.m_nDeviceId)));

    const std::string current(state.m_szPath, strnlen(state.m_szPath, sizeof(state.m_szPath) - 1));
    const std::string path = store.GetProfileString(kSectionGeneral, kKeyFileName, current.c_str());
    // Cutting a long name would record into a different file than the one the user chose.
    if (path.size() < sizeof(state.m_szPath) && path.find('\0') == std::string::npos) {
        std::memcpy(state.m_szPath, path.c_str(), path.size() + 1);
    } else {
        noted.bPath = true;
        noted.strPathGiven = current;
    }

    // A name no row has (a later build's format) falls back to the yes/no key as before.
    const std::string formatName = store.GetProfileString(kSectionGeneral, kKeyFormat, "");
    const SRecordingFormat* named = qh::FormatOfSettingsName(formatName.c_str());
    state.m_pFormat = named != nullptr ? named
                                       : &qh::FormatOfSettingsValue(
                                             store.GetProfileInt(kSectionGeneral, kKeyMp3, 0));
    state.m_nFlacLevel = qh::NormaliseFlacLevel(
        store.GetProfileInt(kSectionGeneral, kKeyFlacLevel, qh::kDefaultFlacLevel));
    const char* const offsetKeys[2] = {kKeyLeft, kKeyRight};
    for (int i = 0; i < 2; ++i) {
        const float offset = store.GetProfileFloat(kSectionCalibrate, offsetKeys[i], 0.0f);
        noted.bOffset[i] = !IsUsableOffset(offset);
        state.m_fDcOffset[i] = noted.bOffset[i] ? 0.0f : offset;
    }
    state.m_nMp3Bitrate = store.GetProfileInt(kSectionGeneral, kKeyMp3Bitrate, 128);

    // Files from before the key name no input: "Device Id" alone chooses, as it always did.
    // A cut name would find another input, or none: the name is refused whole.
    const std::string name = store.GetProfileString(kSectionGeneral, kKeyDeviceName, "");
    state.m_bDeviceNameRefused =
        name.size() >= sizeof(state.m_szDeviceName) || name.find('\0') != std::string::npos;
    if (state.m_bDeviceNameRefused)
        state.m_szDeviceName[0] = '\0';
    else
        std::memcpy(state.m_szDeviceName, name.c_str(), name.size() + 1);
    state.m_nPreRecordSeconds =
        qh::prerecord::Normalise(store.GetProfileInt(kSectionGeneral, kKeyPreRecord, 0));
    const std::string second = store.GetProfileString(kSectionGeneral, kKeySecondDeviceName, "");
    if (second.size() < sizeof(state.m_szSecondDeviceName) &&
        second.find('\0') == std::string::npos)
        std::memcpy(state.m_szSecondDeviceName, second.c_str(), second.size() + 1);
    state.m_twoInputs = store.GetProfileString(kSectionGeneral, kKeyTwoInputs, "mix") == "split"
                            ? TwoInputMode::Split
                            : TwoInputMode::Mix;
    qh::takes::STakeSettings takes;
    takes.bStartOnSound = store.GetProfileInt(kSectionGeneral, kKeyStartOnSound, 0) != 0;
    takes.nLevelDb =
        store.GetProfileInt(kSectionGeneral, kKeySoundLevel, qh::takes::kDefaultLevelDb);
    takes.nReleaseSeconds =
        store.GetProfileInt(kSectionGeneral, kKeyRelease, qh::takes::kDefaultReleaseSeconds);
    const std::string startAt = store.GetProfileString(kSectionGeneral, kKeyStartAt, "");
    if (!qh::takes::ParseStartAt(startAt, &takes.nStartAtMinute)) {
        takes.nStartAtMinute = qh::takes::kNoStartTime;
        noted.bStartAt = true;
        noted.strStartAtGiven = startAt;
    }
    takes.nStopAfterMinutes = store.GetProfileInt(kSectionGeneral, kKeyStopAfter, 0);
    takes.nSplitMinutes = store.GetProfileInt(kSectionGeneral, kKeySplitEvery, 0);
    state.m_takeSettings = qh::takes::Normalised(takes);
    if (refused != nullptr)
        *refused = noted;
}

bool SaveRecorderSettings(const CRecorderState& state, CProfileStore& store,
                          const SRefusedSettings* refused, std::string* error) {
    const SRefusedSettings none;
    const SRefusedSettings& kept = refused != nullptr ? *refused : none;
    bool stored = true;
    auto note = [&] {
        if (stored && !store.LastWriteStored()) {
            stored = false;
            if (error != nullptr)
                *error = store.LastWriteError();
        }
    };
    const std::size_t nName = strnlen(state.m_szDeviceName, sizeof(state.m_szDeviceName));
    // The refused name and its place stay as the user wrote them until an input is chosen.
    const bool inputUnchanged = state.m_bDeviceNameRefused;
    if (!inputUnchanged) {
        store.WriteProfileInt(kSectionGeneral, kKeyDeviceId,
                              state.Driver().StoredIdOf(state.m_nDeviceId));
        note();
    }
    // A path without its terminator is a fault elsewhere; storing a cut one would hide it.
    const std::size_t nLength = strnlen(state.m_szPath, sizeof(state.m_szPath));
    const bool pathUnchanged = kept.bPath && nLength < sizeof(state.m_szPath) &&
                               kept.strPathGiven == std::string(state.m_szPath, nLength);
    if (nLength < sizeof(state.m_szPath) && !pathUnchanged) {
        store.WriteProfileString(kSectionGeneral, kKeyFileName, state.m_szPath);
        note();
    }
    store.WriteProfileString(kSectionGeneral, kKeyFormat, state.m_pFormat.load()->pszSettingsName);
    note();
    store.WriteProfileInt(kSectionGeneral, kKeyMp3, state.m_pFormat.load()->nSettingsValue);
    note();
    const char* const offsetKeys[2] = {kKeyLeft, kKeyRight};
    for (int i = 0; i < 2; ++i) {
        const float offset = state.m_fDcOffset[i].load();
        if (kept.bOffset[i] && offset == 0.0f)
            continue;
        store.WriteProfileFloat(kSectionCalibrate, offsetKeys[i], offset);
        note();
    }
    store.WriteProfileInt(kSectionGeneral, kKeyMp3Bitrate, state.m_nMp3Bitrate);
    note();
    store.WriteProfileInt(kSectionGeneral, kKeyFlacLevel, state.m_nFlacLevel);
    note();
    // Written when there is a name, or to clear one the file still holds (the user chose the
    // default input since); a file that never had one stays as it was.
    const char kAbsent[] = "\x01";
    if (!inputUnchanged && nName < sizeof(state.m_szDeviceName) &&
        (nName > 0 ||
         store.GetProfileString(kSectionGeneral, kKeyDeviceName, kAbsent) != kAbsent)) {
        store.WriteProfileString(kSectionGeneral, kKeyDeviceName, state.m_szDeviceName);
        note();
    }
    store.WriteProfileInt(kSectionGeneral, kKeyPreRecord, state.m_nPreRecordSeconds);
    note();
    // As the device name: only a file that has ever named a second input holds these keys.
    const std::size_t nSecond =
        strnlen(state.m_szSecondDeviceName, sizeof(state.m_szSecondDeviceName));
    if (nSecond < sizeof(state.m_szSecondDeviceName) &&
        (nSecond > 0 ||
         store.GetProfileString(kSectionGeneral, kKeySecondDeviceName, kAbsent) != kAbsent)) {
        store.WriteProfileString(kSectionGeneral, kKeySecondDeviceName,
                                 state.m_szSecondDeviceName);
        note();
        store.WriteProfileString(kSectionGeneral, kKeyTwoInputs,
                                 state.m_twoInputs == TwoInputMode::Split ? "split" : "mix");
        note();
    }
    // As the second input: only a file that ever held a hands-free choice holds these keys.
    const qh::takes::STakeSettings& takes = state.m_takeSettings;
    const qh::takes::STakeSettings defaults;
    bool handsFree = takes.bStartOnSound != defaults.bStartOnSound ||
                     takes.nLevelDb != defaults.nLevelDb ||
                     takes.nReleaseSeconds != defaults.nReleaseSeconds ||
                     takes.nStartAtMinute != defaults.nStartAtMinute || kept.bStartAt ||
                     takes.nStopAfterMinutes != defaults.nStopAfterMinutes ||
                     takes.nSplitMinutes != defaults.nSplitMinutes;
    for (const char* key : {kKeyStartOnSound, kKeySoundLevel, kKeyRelease, kKeyStartAt,
                            kKeyStopAfter, kKeySplitEvery})
        handsFree = handsFree || store.GetProfileString(kSectionGeneral, key, kAbsent) != kAbsent;
    if (!handsFree)
        return stored;
    store.WriteProfileInt(kSectionGeneral, kKeyStartOnSound, takes.bStartOnSound ? 1 : 0);
    note();
    store.WriteProfileInt(kSectionGeneral, kKeySoundLevel, takes.nLevelDb);
    note();
    store.WriteProfileInt(kSectionGeneral, kKeyRelease, takes.nReleaseSeconds);
    note();
    if (!(kept.bStartAt && takes.nStartAtMinute == qh::takes::kNoStartTime)) {
        char startAt[8];
        qh::takes::FormatStartAt(takes.nStartAtMinute, startAt, sizeof(startAt));
        store.WriteProfileString(kSectionGeneral, kKeyStartAt, startAt);
        note();
    }
    store.WriteProfileInt(kSectionGeneral, kKeyStopAfter, takes.nStopAfterMinutes);
    note();
    store.WriteProfileInt(kSectionGeneral, kKeySplitEvery, takes.nSplitMinutes);
    note();
    return stored;
}

int NormaliseMp3Bitrate(int nBitrate) {
    return (nBitrate == 64 || nBitrate == 128 || nBitrate == 256) ? nBitrate : 128;
}

}  // namespace qh
