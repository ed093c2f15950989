#include "app/Settings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/ProfileStore.h"
#include "state/RecorderState.h"

namespace {

// A NaN or infinite offset would poison every sample of the capture path.
float FiniteOrZero(float f) {
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

void LoadRecorderSettings(CRecorderState& state, const CProfileStore& store) {
    state.m_nDeviceId = store.GetProfileInt(kSectionGeneral, kKeyDeviceId, state.m_nDeviceId);

    const std::string current(state.m_szPath, strnlen(state.m_szPath, sizeof(state.m_szPath) - 1));
    const std::string path = store.GetProfileString(kSectionGeneral, kKeyFileName, current.c_str());
    // Cutting a long name would record into a different file than the one the user chose.
    if (path.size() < sizeof(state.m_szPath) && path.find('\0') == std::string::npos) {
        std::memcpy(state.m_szPath, path.c_str(), path.size() + 1);
    }

    state.m_bMp3 = store.GetProfileBool(kSectionGeneral, kKeyMp3, false) ? 1 : 0;
    state.m_fDcOffset[0] = FiniteOrZero(store.GetProfileFloat(kSectionCalibrate, kKeyLeft, 0.0f));
    state.m_fDcOffset[1] = FiniteOrZero(store.GetProfileFloat(kSectionCalibrate, kKeyRight, 0.0f));
    state.m_nMp3Bitrate = store.GetProfileInt(kSectionGeneral, kKeyMp3Bitrate, 128);
}

void SaveRecorderSettings(const CRecorderState& state, CProfileStore& store) {
    store.WriteProfileInt(kSectionGeneral, kKeyDeviceId, state.m_nDeviceId);
    // A path without its terminator is a fault elsewhere; storing a cut one would hide it.
    const std::size_t nLength = strnlen(state.m_szPath, sizeof(state.m_szPath));
    if (nLength < sizeof(state.m_szPath)) {
        store.WriteProfileString(kSectionGeneral, kKeyFileName, state.m_szPath);
    }
    store.WriteProfileBool(kSectionGeneral, kKeyMp3, state.m_bMp3 != 0);
    store.WriteProfileFloat(kSectionCalibrate, kKeyLeft, state.m_fDcOffset[0].load());
    store.WriteProfileFloat(kSectionCalibrate, kKeyRight, state.m_fDcOffset[1].load());
    store.WriteProfileInt(kSectionGeneral, kKeyMp3Bitrate, state.m_nMp3Bitrate);
}

int NormaliseMp3Bitrate(int nBitrate) {
    return (nBitrate == 64 || nBitrate == 128 || nBitrate == 256) ? nBitrate : 128;
}
