// A settings file in a fresh folder, for the store's tests on every system.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings/ProfileStore.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace qh::test {

class ProfileStore : public ::testing::Test {
protected:
    qh::test::CScratchFolder m_folder{"qh-settings"};
    std::string m_strIni = m_folder / "quaverhound.ini";
    qh::CProfileStore m_store{m_strIni};
};

}  // namespace qh::test
