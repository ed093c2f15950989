// Whole files read and written at once, byte for byte.
#pragma once

#include <string>
#include <vector>

namespace qh::test {

std::string ReadFile(const std::string& path);  // "" when it cannot be read
std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// True when something (a link too, even a dangling one) is at path.
bool Exists(const std::string& path);
void MakeFolder(const std::string& path);

}  // namespace qh::test
