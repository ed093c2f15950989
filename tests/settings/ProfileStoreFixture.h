// A settings file in a fresh folder, for the store's tests on every system.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings/ProfileStore.h"
#include "tests/support/TempFolder.h"

class ProfileStore : public ::testing::Test {
protected:
    CTempFolder m_folder;
    std::string m_strIni = m_folder / "quaverhound.ini";
    CProfileStore m_store{m_strIni};
};
