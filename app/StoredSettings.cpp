/*
 * Hands the recorder state to the settings functions, with the same store and refusal record for
 * loading and saving, so a save on this object knows what its last load refused.
 */
#include "app/StoredSettings.h"

#include "settings/ProfileStore.h"

namespace qh {

void CStoredSettings::Load(CRecorderState& state) {
    LoadRecorderSettings(state, m_store, &m_refused);
}

bool CStoredSettings::Save(const CRecorderState& state, std::string& error) {
    return SaveRecorderSettings(state, m_store, &m_refused, &error);
}

std::string CStoredSettings::Where() const {
    return m_store.GetPath();
}

}  // namespace qh
