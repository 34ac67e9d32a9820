#include "settings_snapshot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace qtlops {
namespace {

// TMPDIR set for the test's life, and restored afterwards.
class ScopedTmpDir {
  public:
    explicit ScopedTmpDir(const std::string& path) {
        if (const char* value = std::getenv("TMPDIR")) {
            kept_ = value;
        }
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (kept_) {
            ::setenv("TMPDIR", kept_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    std::optional<std::string> kept_;
};

TEST(SettingsSnapshot, ItsFileLivesInAPrivateFolderThatGoesWithIt) {
    const qtlloader::testing::TempDir tmp;
    const ScopedTmpDir scoped(tmp.path().string());
    std::filesystem::path folder;
    {
        const SettingsSnapshot snapshot;
        ASSERT_EQ(snapshot.error(), "");
        folder = std::filesystem::path(snapshot.path()).parent_path();
        EXPECT_EQ(folder.parent_path(), tmp.path());
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        // What the library writes there goes with the folder.
        std::ofstream(snapshot.path()) << "[MAIN]\nSPEED=5\n";
        const OperationRequest read = snapshot.ReadRequest(u"P1", "/x/printer.ref");
        EXPECT_EQ(read.kind, OperationKind::SettingsRead);
        EXPECT_EQ(read.createFile, snapshot.path());
        EXPECT_EQ(read.reference, "/x/printer.ref");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SettingsSnapshot, AFolderThatCannotBeMadeIsSaid) {
    const qtlloader::testing::TempDir tmp;
    const ScopedTmpDir scoped((tmp.path() / "missing").string());
    const SettingsSnapshot snapshot;
    EXPECT_NE(snapshot.error().find("cannot make a temporary folder"), std::string::npos)
        << snapshot.error();
    EXPECT_EQ(snapshot.path(), "");
}

}  // namespace
}  // namespace qtlops
