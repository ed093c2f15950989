// The text of one INI file in the private-profile form, read and edited in memory: a section
// opens with "[name]" on a line of its own, a setting is a line "key=value". Sections and keys
// match without regard to ASCII case, the first matching section and key win, and an edit
// changes only the line it concerns, so every other line, section and comment stays as it was.
// Any byte sequence is accepted; what is not a well-formed line is kept and never matches.
// A UTF-8 byte-order mark at the start is kept and read as nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qh {

// Longer lines (and lines holding NUL bytes) are kept as they are but never read as settings.
constexpr std::size_t kIniMaxLineBytes = 4096;

// Finds key in the first section named section. The value is the text after the first "=",
// stripped of surrounding whitespace and of one pair of enclosing quotes ("..." or '...').
// Returns false when the section or the key is missing.
bool IniFindValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string* value);

// Sets key in the first section named section to value: an existing line is rewritten in place,
// a new key goes after the last setting of its section, a new section at the end of the text.
// A value that would lose surrounding whitespace or quotes when read back is stored quoted.
// Returns false, leaving text unchanged, when the names or the value cannot be stored as one
// line that reads back the same (line breaks or NULs, a key holding "=", over-long lines).
bool IniSetValue(std::string* text, std::string_view section, std::string_view key,
                 std::string_view value);

// The integer a profile value stands for: optional sign, decimal digits or "0x" and hex digits,
// read up to the first other character (none gives 0); wraps around at 32 bits.
int IniParseInt(std::string_view value);

}  // namespace qh
