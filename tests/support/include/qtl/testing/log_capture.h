// Test fixture: points the debugger output and the event log at temporary
// files and reads them back line by line.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qtl/testing/file_text.h"
#include "settings/settings.h"

namespace norvik::testing {

using qtl::testing::FileLines;

// SetUp keeps a copy of the global settings and TearDown puts it back, so a test may change
// GlobalSettings() without affecting the next one.
class LogCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/norvik-log-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why the template is a local array
        // and not a string literal.
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        setenv("QTL_DEBUG_OUTPUT", (folder_ + "/debug.txt").c_str(), 1);
        setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
        saved_ = GlobalSettings();
    }
    void TearDown() override {
        GlobalSettings() = saved_;
        unsetenv("QTL_DEBUG_OUTPUT");
        unsetenv("QTL_EVENTLOG");
        std::remove((folder_ + "/debug.txt").c_str());
        std::remove((folder_ + "/events.txt").c_str());
        // rmdir removes only an empty folder, so both files go first; another file left there by a
        // test would keep the folder.
        rmdir(folder_.c_str());
    }
    std::vector<std::string> DebugLines() const { return FileLines(folder_ + "/debug.txt"); }
    std::vector<std::string> EventLines() const { return FileLines(folder_ + "/events.txt"); }

    std::string folder_;
    Settings saved_;
};

}  // namespace norvik::testing
