// "Device Id" in the settings file against the system's own wave-in numbers (under Wine: its
// PulseAudio driver and the test run's server): a file that names device n opens the entry of
// the list that is device n, the default input is stored as the wave mapper's -1, and saving
// gives back what was read.
#include <gtest/gtest.h>

#include <string>

#include "capture/WinWaveIn.h"
#include "capture/WinWaveInDevice.h"
#include "settings/ProfileStore.h"
#include "state/RecorderSettings.h"
#include "state/RecorderState.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServices.h"

using qh::CRecorderState;

namespace {

// The name the system gives its device n, through the device layer's plain call.
std::string SystemName(unsigned n) {
    std::string name;
    return qh::CWinWaveInDevice::Name(n, &name) ? name : "?";
}

TEST(WinDeviceId, IsTheSystemsWaveInNumber) {
    const int count = static_cast<int>(qh::CWinWaveInDevice::Count());
    if (count == 0) {
        if (qh::test::ServicesRequired())
            FAIL() << "the system lists no capture device";
        GTEST_SKIP() << "no capture device (run under scripts/with-test-services)";
    }
    qh::CWinWaveInDriver driver;
    ASSERT_EQ(static_cast<int>(driver.GetNumDevs()), count + 1) << "the default input first";
    qh::test::CScratchFolder folder;
    const std::string ini = folder / "quaverhound.ini";
    for (int id = -1; id < count; ++id) {
        SCOPED_TRACE("Device Id=" + std::to_string(id));
        const std::string text = "[General]\r\nDevice Id=" + std::to_string(id) + "\r\n";
        qh::test::WriteFile(ini, text);
        qh::CProfileStore store(ini);
        CRecorderState state(driver);
        qh::LoadRecorderSettings(state, store);
        WAVEINCAPSA caps{};
        ASSERT_EQ(driver.GetDevCaps(static_cast<UINT>(state.m_nDeviceId), &caps),
                  MMSYSERR_NOERROR);
        if (id == -1)
            EXPECT_STREQ(caps.szPname, "Default input");
        else
            EXPECT_EQ(caps.szPname, SystemName(static_cast<unsigned>(id)));
        ASSERT_TRUE(qh::SaveRecorderSettings(state, store));
        EXPECT_EQ(store.GetProfileInt("General", "Device Id", -100), id);
    }
    // No "Device Id" at all: the input that follows the user's default.
    qh::test::WriteFile(ini, "[General]\r\n");
    qh::CProfileStore store(ini);
    CRecorderState state(driver);
    state.m_nDeviceId = 0;  // as the window's initialisation leaves it
    qh::LoadRecorderSettings(state, store);
    EXPECT_EQ(state.m_nDeviceId, 0);
}

}  // namespace
