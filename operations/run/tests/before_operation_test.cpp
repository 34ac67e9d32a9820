/*
 * Tests what is settled before an operation starts: which reference file is used, and whether the
 * port monitor named in the environment is acceptable. The reference cases share one temporary
 * folder with real files and a FIFO, and the monitor case changes QTL_MONITOR for the length of
 * one call.
 */
#include "before_operation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "temp_dir.h"

namespace qtlops {
namespace {

using Problem = ReferenceLocation::Problem;

TEST(LocateReferenceFile, GivenOrBesideTheSettingsFileAndRefusedWithTheReason) {
    const qtlloader::testing::TempDir dir;
    const std::string beside = dir.Write("with/printer.ref", "[PRINT]\nSPEED=0010\n").string();
    const std::string settings = dir.Write("with/settings.ini", "[PRINT]\n").string();
    const std::string lonely = dir.Write("without/settings.ini", "[PRINT]\n").string();
    // The length is given because the content holds NUL bytes, at which a plain C string would
    // end. The literal is split since E is a hex digit and would otherwise join the \x7f escape.
    const std::string binary = dir.Write("binary.ref", std::string("\x7f"
                                                                   "ELF\0\0",
                                                                   6))
                                   .string();
    // Opening a FIFO for reading blocks until a writer comes, so a lookup that opened it first
    // would hang this test.
    const std::string fifo = (dir.path() / "pipe.ref").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<std::string> given;
        std::string settingsFile;
        Problem problem;
        std::string path;  // expected when found
    };
    const Case cases[] = {
        {"FoundBeside", std::nullopt, settings, Problem::None, beside},
        {"GivenWins", beside, lonely, Problem::None, beside},
        {"NoneBeside", std::nullopt, lonely, Problem::NoneFound, ""},
        // Refused without a reader waiting on it.
        {"GivenFifo", fifo, settings, Problem::NotRegular, ""},
        {"GivenBinary", binary, settings, Problem::Unusable, binary},
    };
    for (const Case& c : cases) {
        const ReferenceLocation found = LocateReferenceFile(c.given, c.settingsFile);
        EXPECT_EQ(found.problem, c.problem) << c.name << ": " << found.detail;
        if (!c.path.empty()) {
            EXPECT_EQ(found.path, c.path) << c.name;
        }
        // A detail is expected for the refusals, but not when the file was found or when there was
        // none to find.
        EXPECT_EQ(found.detail.empty(),
                  c.problem == Problem::None || c.problem == Problem::NoneFound)
            << c.name << ": " << found.detail;
    }
    // With nothing found, the folder searched is still reported.
    EXPECT_EQ(LocateReferenceFile(std::nullopt, lonely).folder, (dir.path() / "without").string());
}

// The variable is put back before the expectations, so a failure does not leak the relative path
// into later tests. The old value is copied first, as setenv may invalidate the pointer getenv
// returned.
TEST(CheckPortMonitor, AMonitorNamedByARelativePathIsRefused) {
    const char* kept = std::getenv("QTL_MONITOR");
    const std::optional<std::string> before =
        kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("QTL_MONITOR", "bin/qtl-monitor", 1);
    const PortMonitorCheck check = CheckPortMonitor();
    if (before) {
        ::setenv("QTL_MONITOR", before->c_str(), 1);
    } else {
        ::unsetenv("QTL_MONITOR");
    }
    EXPECT_EQ(check.problem, PortMonitorCheck::Problem::RelativeMonitorPath);
    EXPECT_EQ(check.detail, "bin/qtl-monitor");
}

}  // namespace
}  // namespace qtlops
