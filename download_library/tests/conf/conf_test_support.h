// Temporary folders and whole-file helpers for the INI reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "qtl/text.h"

namespace conf_test {

// A folder of its own under the system's temporary folder, removed with
// everything in it when the test ends.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "conf_test.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    // The path of `name` inside the folder, as the file system sees it.
    std::string Path(std::string_view name) const { return (m_path / name).string(); }
    // The same path as the wide text the classes take.
    std::u16string WidePath(std::string_view name) const { return qtl::Utf8ToUtf16(Path(name)); }

  private:
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string FixturePath(std::string_view name) {
    return qtl::Utf8ToUtf16(std::string(CONF_FIXTURES_DIR) + "/" + std::string(name));
}

// Wide text from single-byte text, each byte the character of its code.
inline std::u16string W(std::string_view bytes) {
    return qtl::Latin1ToUtf16(bytes);
}

}  // namespace conf_test
