/*
 * Finds and changes settings directly in the bytes of an INI text, by offsets and views instead of
 * a parsed tree. Lookup and edit both rest on Locate, which steps through the text with ReadLine,
 * lets Classify sort each line, and reports the key's line or the offset for a new one. An edit
 * checks and encodes its input before it touches the text, then splices in the new bytes in one
 * operation. The views in an SLine point into the scanned text, so they must be used or copied
 * before that text changes. No state outlives a call.
 */
#include "settings/IniText.h"

#include <cstdint>

namespace qh {

namespace {

// Locate acts on kSection and kEntry alone; lines of the other kinds are stepped over and stay in
// the text.
enum class ELineKind { kOpaque, kBlank, kSection, kComment, kEntry, kOther };

struct SLine {
    std::size_t nBegin = 0;  // first byte of the line
    std::size_t nEnd = 0;    // end of its content, before "\r\n" or "\n"
    std::size_t nNext = 0;   // first byte of the next line
    ELineKind kind = ELineKind::kOther;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // entries: the raw value, trimmed
};

// Editors on other systems start UTF-8 files with a byte-order mark; it belongs to no line.
std::size_t BomSize(std::string_view text) {
    // Locate starts behind the mark; otherwise a "[name]" on the first line would not begin with
    // "[" and its section would be missed.
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// "\n" is absent because ReadLine has already cut the text there.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// The minimum of two bytes keeps a lone quote from counting as both ends, and lets IniFindValue
// subtract 2 from the size without wrapping.
bool IsQuotePair(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

void Classify(std::string_view content, SLine* line) {
    if (content.size() > kIniMaxLineBytes || content.find('\0') != std::string_view::npos) {
        line->kind = ELineKind::kOpaque;
        return;
    }
    const std::string_view t = Trim(content);
    if (t.empty()) {
        line->kind = ELineKind::kBlank;
    } else if (t.front() == '[') {
        // Searching from the end lets a name hold "]": "[a]b]" gives "a]b". Text behind the last
        // bracket is ignored.
        const std::size_t close = t.rfind(']');
        if (close == 0 || close == std::string_view::npos) {
            line->kind = ELineKind::kOther;  // a broken header opens no section
        } else {
            line->kind = ELineKind::kSection;
            line->name = Trim(t.substr(1, close - 1));
        }
    } else if (t.front() == ';' || t.front() == '#') {
        // Tested before the search for "=", so "; a=1" stays a comment and not an entry named ";
        // a".
        line->kind = ELineKind::kComment;
    } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
        // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c".
        line->kind = ELineKind::kEntry;
        line->name = Trim(t.substr(0, eq));
        line->value = Trim(t.substr(eq + 1));
    } else {
        line->kind = ELineKind::kOther;
    }
}

// For pos below text.size(), nNext is always greater than pos, which is what ends Locate's loop.
// With "a=1\r\nb" and pos 0 the break is at 4, so nEnd becomes 3 and nNext 5.
SLine ReadLine(std::string_view text, std::size_t pos) {
    SLine line;
    line.nBegin = pos;
    const std::size_t nl = text.find('\n', pos);
    line.nEnd = (nl == std::string_view::npos) ? text.size() : nl;
    line.nNext = (nl == std::string_view::npos) ? text.size() : nl + 1;
    if (line.nEnd > line.nBegin && text[line.nEnd - 1] == '\r')
        --line.nEnd;
    Classify(text.substr(line.nBegin, line.nEnd - line.nBegin), &line);
    return line;
}

// bEntry implies bSection. nInsertAt has a meaning only when bSection is set.
struct SLocation {
    bool bSection = false;
    bool bEntry = false;
    SLine entry;                // the key's line when bEntry
    std::size_t nInsertAt = 0;  // where a new key of the section goes
};

SLocation Locate(std::string_view text, std::string_view section, std::string_view key) {
    SLocation loc;
    bool inSection = false;
    for (std::size_t pos = BomSize(text); pos < text.size();) {
        const SLine line = ReadLine(text, pos);
        pos = line.nNext;
        if (line.kind == ELineKind::kSection) {
            if (loc.bSection)
                break;  // only the first section of that name counts
            inSection = EqualsNoCase(line.name, section);
            if (inSection) {
                loc.bSection = true;
                // An empty section takes its first key right below the header.
                loc.nInsertAt = line.nNext;
            }
        } else if (inSection && line.kind == ELineKind::kEntry) {
            if (EqualsNoCase(line.name, key)) {
                loc.bEntry = true;
                loc.entry = line;
                break;
            }
            // Only entries move the insertion point, so blank lines and comments that close a
            // section stay below a new key. In "[a]\nx=1\n\n[b]\n" it goes from 4 to 8, ahead of
            // the blank line.
            loc.nInsertAt = line.nNext;
        }
    }
    return loc;
}

// New lines follow the file's own line ending, judged by its first line.
const char* LineEnding(std::string_view text) {
    const std::size_t nl = text.find('\n');
    return (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

// text is not empty.
bool LastLineBlank(std::string_view text) {
    std::size_t end = text.size();
    if (text[end - 1] == '\n')
        --end;
    // An end of 0 means the text was a single "\n", with no earlier break to look for. For "a\n\n"
    // the last line is the empty one from 2 to 2, so it counts as blank.
    const std::size_t nl = (end == 0) ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t begin = (nl == std::string_view::npos) ? BomSize(text) : nl + 1;
    return Trim(text.substr(begin, end - begin)).empty();
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name must read back as itself: no surrounding whitespace, nothing that ends the line.
bool IsStorableName(std::string_view name) {
    return !HasLineBreakOrNul(name) && Trim(name) == name;
}

// Inner quotes need no escaping because reading removes just the outermost pair: "x" with its
// quotes is stored as ""x"" and comes back as "x" with its quotes.
std::string EncodeValue(std::string_view value) {
    const bool needsQuotes =
        !value.empty() && (IsSpace(value.front()) || IsSpace(value.back()) || IsQuotePair(value));
    if (!needsQuotes)
        return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

}  // namespace

bool IniFindValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string* value) {
    const SLocation loc = Locate(text, section, key);
    if (!loc.bEntry)
        return false;
    // Trimming came before this step, so spaces inside the quotes survive. The output is written
    // only when the key was found.
    std::string_view v = loc.entry.value;
    if (IsQuotePair(v))
        v = v.substr(1, v.size() - 2);
    value->assign(v);
    return true;
}

bool IniSetValue(std::string* text, std::string_view section, std::string_view key,
                 std::string_view value) {
    // A key starting with "[", ";" or "#" would be classified as another kind of line and never be
    // found again. An empty section name passes, as "[]" reads back as one.
    if (!IsStorableName(section) || !IsStorableName(key) || key.empty() ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        key.front() == '#' || HasLineBreakOrNul(value)) {
        return false;
    }
    const std::string encoded = EncodeValue(value);
    // These are the lengths Classify will measure, without the line ending; a longer line would
    // turn opaque and the setting would vanish on the next read. The 2 stands for the brackets.
    if (key.size() + 1 + encoded.size() > kIniMaxLineBytes ||
        section.size() + 2 > kIniMaxLineBytes) {
        return false;
    }

    const std::string_view eol = LineEnding(*text);
    const SLocation loc = Locate(*text, section, key);
    if (loc.bEntry) {
        // The key keeps the spelling the file gave it; only its value changes.
        std::string line(loc.entry.name);
        line += '=';
        line += encoded;
        // The range stops at nEnd, so the line keeps its own ending, while spaces around the key
        // and value go: " Vol = 3" becomes "Vol=5". The name was copied into line first, since
        // replacing invalidates the view.
        text->replace(loc.entry.nBegin, loc.entry.nEnd - loc.entry.nBegin, line);
        return true;
    }

    std::string lines;
    if (loc.bSection) {
        // The section's last line may end the text without a break; "[a]" then becomes
        // "[a]\nx=1\n" instead of running together.
        if (loc.nInsertAt > 0 && (*text)[loc.nInsertAt - 1] != '\n')
            lines += eol;
        lines.append(key).append("=").append(encoded).append(eol);
        text->insert(loc.nInsertAt, lines);
        return true;
    }
    // The first ending closes an unfinished last line, the second leaves a blank line before the
    // header: "a=1" grows to "a=1\n\n[s]\nk=v\n". Empty text, or a mark alone, gets neither.
    if (text->size() > BomSize(*text)) {
        if (text->back() != '\n')
            lines += eol;
        if (!LastLineBlank(*text))
            lines += eol;
    }
    lines.append("[").append(section).append("]").append(eol);
    lines.append(key).append("=").append(encoded).append(eol);
    text->append(lines);
    return true;
}

int IniParseInt(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && IsSpace(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    std::uint32_t base = 10;
    // A bare "0x" also selects base 16, and having no digits gives 0.
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::uint32_t n = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Unsigned arithmetic makes the wrap well defined: "4294967297" yields 1.
        n = n * base + digit;
    }
    // For "-5" n becomes 0xfffffffb, whose complement is 4, so the result is -4 - 1 = -5.
    if (negative)
        n = 0u - n;
    // Two's complement reading of the 32 bits, without implementation-defined conversions.
    return n <= 0x7fffffffu ? static_cast<int>(n) : -static_cast<int>(~n) - 1;
}

}  // namespace qh
