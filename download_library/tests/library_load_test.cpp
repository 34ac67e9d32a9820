// What loading libcarrow.so does: the log "Carrow.log" is created (emptied)
// in the current folder, the shared variables start at 0 and null, and a log
// that cannot be opened ends the process with exit code 1.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "qtl/testing/file_text.h"

namespace {

class LibraryLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/carrow-load-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        previous_ = std::filesystem::current_path();
        // The device handler reads its settings when it is loaded.
        setenv("QTL_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
        setenv("QTL_EVENTLOG", (folder_ / "events.txt").c_str(), 1);
        setenv("QTL_DEBUG_OUTPUT", (folder_ / "debug.txt").c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

TEST_F(LibraryLoadTest, LoadingStartsAFreshLogAndClearedStatus) {
    std::filesystem::current_path(folder_);
    std::ofstream("Carrow.log") << "the previous run's log\n";
    void* library = dlopen(CARROW_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    auto* fn = reinterpret_cast<int (*)()>(dlsym(library, "fnQTLCarrow"));
    auto* progress = static_cast<std::atomic<float>*>(dlsym(library, "nDownloadProgress"));
    auto* status = static_cast<std::atomic<const char16_t*>*>(dlsym(library, "m_sStaticSTS"));
    ASSERT_NE(fn, nullptr);
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(progress->load(), 0.0f);
    EXPECT_EQ(status->load(), nullptr);
    for (const char* name : {"Download", "GetQTLVersion", "LoadSettings"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    dlclose(library);

    const std::string log = qtl::testing::ReadFileText(folder_ / "Carrow.log");
    EXPECT_EQ(log.find("the previous run's log"), std::string::npos);
    EXPECT_EQ(log.rfind(" <<<<<<<<<<<<<<<<<<<<<<<<<<<<<\tQuintal Firmware Loader\t", 0), 0u);
}

using LibraryLoadDeathTest = LibraryLoadTest;

TEST_F(LibraryLoadDeathTest, UnopenableLogEndsTheProcess) {
    // A folder named Carrow.log cannot be opened as a file, not even by root.
    std::filesystem::create_directory(folder_ / "Carrow.log");
    std::filesystem::current_path(folder_);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // let the test see standard output
            dlopen(CARROW_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
        },
        ::testing::ExitedWithCode(1),
        "^Cannot open Carrow.log\nCarrow: cannot open Carrow.log: Is a directory.\n$");
}

}  // namespace
