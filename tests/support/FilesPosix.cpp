/*
 * Moves whole files in and out in binary mode without reporting failures: a file that cannot be
 * opened reads as empty, and a failed write goes unmentioned.
 */
#include "tests/support/Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qh::test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string& path) {
    // symlink_status looks at the link itself, so a dangling one counts; an error gives false.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
               std::filesystem::file_type::not_found &&
           !ec;
}

void MakeFolder(const std::string& path) {
    std::error_code ec;
    // The parent folder must already exist.
    std::filesystem::create_directory(path, ec);
}

}  // namespace qh::test
