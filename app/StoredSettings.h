// The window's settings service as the program has it: the recorder's settings in the profile
// file found at start-up, with what loading refused kept in the file while the state leaves it.
#pragma once

#include <string>

#include "state/RecorderSettings.h"
#include "ui/RecorderServices.h"

namespace qh {

class CProfileStore;

class CStoredSettings : public ui::CSettingsService {
public:
    explicit CStoredSettings(CProfileStore& store) : m_store(store) {}

    void Load(CRecorderState& state) override;
    bool Save(const CRecorderState& state, std::string& error) override;
    std::string Where() const override;

private:
    CProfileStore& m_store;
    SRefusedSettings m_refused;
};

}  // namespace qh
