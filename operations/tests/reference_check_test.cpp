/*
 * Runs both checks a reference file can meet: ReferenceTextProblem on text in memory and
 * ReferenceFileProblem on a path. An empty answer means the input is taken; otherwise the tests
 * look for the telling part of the reason.
 */
#include "reference_check.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace qtlloader {
namespace {

// The comment on each line holds a second "=", so counting "=" signs instead of parameters would
// give twice the number.
std::string Parameters(std::size_t count) {
    std::string text = "[PRINT]\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += "P" + std::to_string(i) + "=" + std::to_string(i) + "   ;comment = not one\r\n";
    }
    return text;
}

TEST(ReferenceCheck, RefusesBinaryAndAbsurdFilesWithTheReason) {
    struct Case {
        std::string text;
        const char* said;  // empty: taken
    };
    // "[PRINT]\n" fills offsets 0 to 7 and "A=1" 8 to 10, which puts the zero byte at 11. That
    // text needs its explicit length 13, or the string would end at the zero.
    const Case cases[] = {
        {"; a sample\n[PRINT]\nDENSITY=0010 ;print density\n\tDRAFT = 0011\n", ""},
        {Parameters(kMaxReferenceParameters), ""},
        {"", ""},
        {Parameters(kMaxReferenceParameters + 1), "it lists 4097 parameters"},
        {std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         "binary data (byte 127 at offset 0)"},
        {std::string("[PRINT]\nA=1\0\n", 13), "binary data (byte 0 at offset 11)"},
        {"[PRINT]\nA=\x1b[2J\n", "binary data (byte 27 at offset 10)"},
    };
    for (const Case& c : cases) {
        const std::string problem = ReferenceTextProblem(c.text);
        if (*c.said == '\0') {
            EXPECT_EQ(problem, "") << c.text.substr(0, 40);
        } else {
            EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        }
    }
}

TEST(ReferenceCheck, AFileLargerThanAReferenceFileIsNotRead) {
    testing::TempDir dir;
    // One byte over the limit, and plain text, so the size is the reason to refuse it.
    dir.Write("huge.ref", std::string(kMaxReferenceBytes + 1, 'x'));
    const std::string problem = ReferenceFileProblem((dir.path() / "huge.ref").string());
    EXPECT_NE(problem.find("more than a reference file"), std::string::npos) << problem;
    dir.Write("ok.ref", "[S]\nA=1\n");
    EXPECT_EQ(ReferenceFileProblem((dir.path() / "ok.ref").string()), "");
}

}  // namespace
}  // namespace qtlloader
