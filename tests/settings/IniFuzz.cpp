// libFuzzer target on the INI reader and editor: any bytes as the file, one of a few settings
// written into it. Traps when a write does not read back or disturbs a setting elsewhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/IniText.h"

using qh::IniFindValue;
using qh::IniSetValue;
using qh::IniParseInt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const char* const kSections[] = {"General", "Calibrate", "g"};
    static const char* const kKeys[] = {"Device Id", "File name", "MP3", "a"};
    static const std::string kValues[] = {"",    "7",   " padded ", "\"q\"",
                                          "'s'", "a=b", "\xff",     std::string(3000, 'v')};
    const unsigned choice = data[0];
    const char* section = kSections[choice % 3];
    const char* key = kKeys[(choice / 3) % 4];
    const std::string& value = kValues[(choice / 12) % 8];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string found;
    if (IniFindValue(text, section, key, &found))
        (void)IniParseInt(found);
    std::string elsewhereBefore;
    const bool hadElsewhere = IniFindValue(text, "Other", "k", &elsewhereBefore);

    std::string edited(text);
    if (!IniSetValue(&edited, section, key, value))
        __builtin_trap();
    std::string back;
    if (!IniFindValue(edited, section, key, &back) || back != value)
        __builtin_trap();
    std::string elsewhereAfter;
    if (IniFindValue(edited, "Other", "k", &elsewhereAfter) != hadElsewhere ||
        elsewhereAfter != elsewhereBefore) {
        __builtin_trap();
    }
    return 0;
}
