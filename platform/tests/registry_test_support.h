// Shared pieces of the registry tests: a temporary folder with QTL_REGISTRY
// pointing into it, and small builders of file bytes and values.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtl/registry.h"
#include "qtl/text.h"

namespace registry_test {

// Gives each test a folder and an environment of its own. SetUp only chooses the path of
// registry.reg and does not create the file, so a test starts without a registry until it calls
// WriteFile or the code under test saves one.
class TempRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/qtl-registry-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        path_ = folder_ + "/registry.reg";
        setenv("QTL_REGISTRY", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QTL_REGISTRY");
        // Restores the owner's rights first, because a test may have made the folder read-only and
        // the entries in it could then not be unlinked.
        chmod(folder_.c_str(), 0700);
        RemoveAll(folder_);
    }

    void WriteFile(const std::string& bytes) const { WriteFileAt(path_, bytes); }
    static void WriteFileAt(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool FileExists() const { return access(path_.c_str(), F_OK) == 0; }

    std::string folder_;
    std::string path_;

  private:
    // Clears one level only: unlink does not remove a subfolder, and rmdir succeeds only once the
    // folder is empty.
    static void RemoveAll(const std::string& folder) {
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    unlink((folder + "/" + name).c_str());
                }
            }
            closedir(dir);
        }
        rmdir(folder.c_str());
    }
};

// UTF-16LE bytes of `text` with a byte-order mark.
inline std::string Utf16File(std::u16string_view text) {
    std::string out("\xFF\xFE");
    for (const char16_t c : text) {
        // Low byte first, so U+00E9 becomes E9 00.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (const int v : values) {
        out.push_back(static_cast<BYTE>(v));
    }
    return out;
}

// Adds neither a byte-order mark nor a terminator; a caller that wants the two zero bytes at the
// end has to put them into the text.
inline std::vector<BYTE> Utf16Data(std::u16string_view text) {
    std::vector<BYTE> out;
    for (const char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// Keys and values compare equal, in order, with names as written.
inline void ExpectSameHive(const qtl::registry::Hive& a, const qtl::registry::Hive& b) {
    // The sizes are asserted before the loops because b is indexed with a's positions. A failed
    // assertion returns from this helper only, and the calling test goes on.
    ASSERT_EQ(a.Keys().size(), b.Keys().size());
    for (std::size_t k = 0; k < a.Keys().size(); ++k) {
        const auto& ka = a.Keys()[k];
        const auto& kb = b.Keys()[k];
        EXPECT_EQ(ka.path, kb.path);
        ASSERT_EQ(ka.values.size(), kb.values.size()) << "key " << k;
        for (std::size_t v = 0; v < ka.values.size(); ++v) {
            EXPECT_EQ(ka.values[v].name, kb.values[v].name);
            EXPECT_EQ(ka.values[v].type, kb.values[v].type);
            EXPECT_EQ(ka.values[v].data, kb.values[v].data);
        }
    }
}

}  // namespace registry_test
