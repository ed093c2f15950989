// Small whole-file operations for the settings: reading a file of bounded size without trusting
// what lies at the path, and replacing a file so that a crash or a failed write never leaves
// a half-written one behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qh {

enum class EFileRead {
    kRead,      // text holds the whole file
    kMissing,   // nothing at the path (or a folder on the way is missing)
    kUnusable,  // something is there but cannot be read: not a regular file, too big, an error
};

// Reads the regular file at path if it holds at most nMaxBytes. Never blocks on a FIFO or
// device and never reads more than nMaxBytes + 1 bytes. When the file is unusable, errno says
// why (EFBIG for too big, EISDIR or EINVAL for what is no regular file).
EFileRead ReadBoundedFile(const std::string& path, std::size_t nMaxBytes, std::string* text);

// Replaces the file at path with text: the text goes to a new file in the same folder, which is
// flushed to the disk and then renamed over the old one. Missing folders are created (mode 0700).
// A file that is a symbolic link keeps being one: the file it points at is replaced. An existing
// file keeps its permission bits. Returns false when anything fails, with errno saying why; the
// old file is then untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, const std::string& text);

// Whether text can stand in the settings file as it is. On POSIX any bytes can (file names are
// bytes and are kept byte for byte); on Windows, where every path is the system's UTF-16 and the
// file holds its UTF-8 form, only valid UTF-8 can: anything else would be read back as another
// name.
bool SettingsCanHoldText(std::string_view text);

}  // namespace qh
