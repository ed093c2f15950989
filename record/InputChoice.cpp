// Which input the recorder opens at start-up: the one the settings remember, found again by its
// lasting name, since a sound server lists its sources in whatever order they appeared.
#include <cstdio>

#include "record/RecordingCore.h"

namespace qh {

bool CRecordingCore::FindRememberedInput(char* note, std::size_t cap) {
    if (cap > 0)
        note[0] = '\0';
    if (m_bDeviceNameRefused) {
        // Its place alone could be another input by now: the default one is the safe choice.
        m_nDeviceId = 0;
        std::snprintf(note, cap,
                      "The input the settings name could not be used (its name is too long); "
                      "recording from %s",
                      m_pWaveIn->GetDeviceName(0));
        return false;
    }
    if (m_szDeviceName[0] == '\0') {
        // Chosen by its place alone: saved by its name, the choice survives a change of the
        // list's order. The default input and a driver without lasting names give "".
        std::snprintf(m_szDeviceName, sizeof(m_szDeviceName), "%s",
                      m_pWaveIn->GetDeviceKey(m_nDeviceId));
        return true;
    }
    const int found = m_pWaveIn->FindDevice(m_szDeviceName);
    if (found >= 0) {
        m_nDeviceId = found;
        return true;
    }
    // The name stays remembered: once the input is back, the next start finds it again.
    m_nDeviceId = 0;
    std::snprintf(note, cap, "%s is not there; recording from %s", m_szDeviceName,
                  m_pWaveIn->GetDeviceName(0));
    return false;
}

}  // namespace qh
