// The settings write: set bytes, excluded codes, skipped parameters, order,
// progress, failed writes, and a read followed by a write of its file.
#include <gtest/gtest.h>

#include "ini_loader_test_support.h"
#include "operations.h"

namespace carrow::testing {
namespace {

// The reference file supplies the hexadecimal code of each parameter and the settings file its
// decimal value; WriteINI joins the two by section and name. For each match it sends ESC [ code ;
// value % u with both numbers in decimal, then the closing and the final sequence. A parameter
// that cannot be sent whole is skipped and makes the result LDR_SETTINGS_INCOMPLETE, while a
// failed write ends the loop but not the two sequences. The tests write small files, run the
// loader against the fake printer and compare the bytes it took.
TEST_F(IniLoaderTest, WriteSendsEachParameterWhole) {
    struct Case {
        const char* codeText;
        const char* valueLine;  // the settings file's line for [P]X, or none
        std::vector<std::string> writes;
    };
    // For example 00FF is 255 and goes out as 32 35 35, followed by 3B for the semicolon and 31 32
    // for the value 12. A comment behind the value is not part of it.
    const Case cases[] = {
        {"0010", "KX=5", {"1B 5B 31 36 3B 35 25 75", kClosing, kFinal}},
        {"00FF", "KX=12", {"1B 5B 32 35 35 3B 31 32 25 75", kClosing, kFinal}},
        {"00FF", "KX = 12 ; note", {"1B 5B 32 35 35 3B 31 32 25 75", kClosing, kFinal}},
        {"0010", "KX=-3", {"1B 5B 31 36 3B 2D 33 25 75", kClosing, kFinal}},
        {"00C8", "KX=12345", {"1B 5B 32 30 30 3B 31 32 33 34 35 25 75", kClosing, kFinal}},
        {"00C9", "KX=-100000", {"1B 5B 32 30 31 3B 2D 31 30 30 30 30 30 25 75", kClosing, kFinal}},
        {"-80000000",
         "KX=2147483647",
         {"1B 5B 2D 32 31 34 37 34 38 33 36 34 38 3B 32 31 34 37 34 38 33 36 34 37 25 75", kClosing,
          kFinal}},
        // The excluded codes, compared as written.
        {"0072", "KX=1", {kClosing, kFinal}},
        {"007A", "KX=1", {kClosing, kFinal}},
        {"0x72", "KX=1", {"1B 5B 31 31 34 3B 31 25 75", kClosing, kFinal}},
        {"007a", "KX=1", {"1B 5B 31 32 32 3B 31 25 75", kClosing, kFinal}},
        {"72", "KX=1", {"1B 5B 31 31 34 3B 31 25 75", kClosing, kFinal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeText) + " " + c.valueLine);
        fake::Reset();
        // Needed after each reset, because the loader was connected once in SetUp and goes on
        // using that connection.
        fake::Fake().claimed = true;
        const auto reference = WriteFile("ref.ref", std::string("[P]\nKX=") + c.codeText + "\n");
        const auto settings = WriteFile("set.ini", std::string("[P]\n") + c.valueLine + "\n");
        // The result is 0 for the excluded codes too: leaving them out is intended and does not
        // count as incomplete.
        EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), 0u);
        EXPECT_EQ(Writes(), c.writes);
    }
}

// A value that is missing, malformed or too large must not reach the printer in a shortened form:
// 12ab sent as 12 would set something the file does not say. Each case breaks only [P]KX and names
// the file to correct.
TEST_F(IniLoaderTest, WriteSkipsWhatCannotBeSentWhole) {
    struct Case {
        const char* codeText;
        const char* valueLine;
        const char* logged;
    };
    // In the first case the settings file has KY instead of KX. KY is not in the reference, so it
    // is neither sent nor reported; only the missing KX is.
    const Case cases[] = {
        {"0010", "KY=5",
         "WriteINI: [P]KX is not sent: the settings file holds no value for it; read the settings "
         "again or add the value \n"},
        {"0010", "KX=",
         "WriteINI: [P]KX is not sent: the settings file holds no value for it; read the settings "
         "again or add the value \n"},
        {"0010", "KX=abc",
         "WriteINI: [P]KX is not sent: its value \"abc\" is not a whole decimal number; correct it "
         "in the settings file \n"},
        // Text after the number: never sent as the number in front of it.
        {"0010", "KX=12ab",
         "WriteINI: [P]KX is not sent: its value \"12ab\" is not a whole decimal number; correct "
         "it in the settings file \n"},
        {"0010", "KX=0x10",
         "WriteINI: [P]KX is not sent: its value \"0x10\" is not a whole decimal number; correct "
         "it in the settings file \n"},
        // A code without hexadecimal digits is never sent as code 0.
        {"TBD", "KX=7",
         "WriteINI: [P]KX is not sent: its code \"TBD\" in the reference file is no hexadecimal "
         "number; correct the reference file \n"},
        {"0010", "KX=2147483648",
         "WriteINI: [P]KX is not sent: its value 2147483648 lies beyond -2147483648 to 2147483647; "
         "correct it in the settings file \n"},
        {"0010", "KX=-99999999999999999999999",
         "WriteINI: [P]KX is not sent: its value -99999999999999999999999 lies beyond -2147483648 "
         "to 2147483647; correct it in the settings file \n"},
        {"100000000", "KX=1",
         "WriteINI: [P]KX is not sent: its code 100000000 does not fit 32 bits; correct it in the "
         "reference file \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valueLine);
        fake::Reset();
        fake::Fake().claimed = true;
        // KZ sorts after KX, so its set command proves that the loop goes on behind the skipped
        // parameter.
        const auto reference =
            WriteFile("ref.ref", std::string("[P]\nKX=") + c.codeText + "\nKZ=0011\n");
        const auto settings = WriteFile("set.ini", std::string("[P]\n") + c.valueLine + "\nKZ=4\n");
        EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), LDR_SETTINGS_INCOMPLETE);
        // The other parameter still goes out.
        EXPECT_EQ(Writes(),
                  (std::vector<std::string>{"1B 5B 31 37 3B 34 25 75", kClosing, kFinal}));
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(
            Logged("WriteINI: settings incomplete (0x20000105): 1 parameter(s) not sent: [P]KX. "
                   "The printer keeps its values for them; correct the settings file and write it "
                   "again. \n"));
    }
}

TEST_F(IniLoaderTest, WriteSetsInFullKeyOrderWithProgressPerReferenceEntry) {
    const auto reference =
        WriteFile("ref.ref", "[B]\nA = 0010\n[A]\nZ = 0011\nEXCL=0072\n[C]\nQ = 0012\n");
    const auto settings = WriteFile("set.ini", "[C]\nQ = 3\n[A]\nZ = 2\nEXCL=9\n[B]\nA = 1\n");
    EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), 0u);
    // [A]EXCL, [A]Z, [B]A, [C]Q; the excluded entry counts for the progress.
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"1B 5B 31 37 3B 32 25 75", "1B 5B 31 36 3B 31 25 75",
                                        "1B 5B 31 38 3B 33 25 75", kClosing, kFinal}));
    // The parameters take 80 %, the pause after the closing sequence the
    // next 10; the bar is full once the final sequence's pause is over.
    EXPECT_EQ(fake::Fake().progressAtWrite,
              (std::vector<float>{20.0f, 40.0f, 60.0f, 80.0f, 90.0f}));
    EXPECT_EQ(nDownloadProgress.load(), 100.0f);
}

TEST_F(IniLoaderTest, FailedSetEndsTheLoopButNotTheClosingAndFinalSequences) {
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\nKB=11\nKC=12\nKD=13\n");
    const auto settings = WriteFile("set.ini", "[P]\nKA=1\nKB=2\nKC=3\nKD=4\n");
    // The third set, for KC, fails. KD is then not tried, and the error stays the result although
    // the two later writes succeed.
    fake::Fake().writeResponses = {{}, {}, {ERROR_GEN_FAILURE, 0}};
    EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), ERROR_GEN_FAILURE);
    // Compares the calls and not Writes(), which lists only what the printer took and would not
    // show the failed third set.
    EXPECT_EQ(
        fake::Fake().CallsOf("PrtWrite"),
        (std::vector<std::string>{
            "PrtWrite 1B 5B 31 36 3B 31 25 75", "PrtWrite 1B 5B 31 37 3B 32 25 75",
            "PrtWrite 1B 5B 31 38 3B 33 25 75", "PrtWrite " + kClosing, "PrtWrite " + kFinal}));
}

// With one parameter the second write is the closing sequence. Its error is returned, and the
// final sequence is still sent.
TEST_F(IniLoaderTest, WriteReturnsTheClosingSequencesResult) {
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    const auto settings = WriteFile("set.ini", "[P]\nKA=1\n");
    fake::Fake().writeResponses = {{}, {ERROR_GEN_FAILURE, 0}};
    EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), ERROR_GEN_FAILURE);
    EXPECT_EQ(fake::Fake().CallsOf("PrtWrite").back(), "PrtWrite " + kFinal);
}

// The settings file has a value for KA, but without a code from the reference there is nothing to
// send. A missing reference file is treated like one without parameters, and the result is 0.
TEST_F(IniLoaderTest, WriteWithoutReferenceParametersSendsOnlyTheSequences) {
    const auto settings = WriteFile("set.ini", "[P]\nKA=1\n");
    for (const auto& reference : {WriteFile("empty.ref", "; none\n[P]\n"), Path("missing.ref")}) {
        fake::Reset();
        fake::Fake().claimed = true;
        EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), 0u);
        EXPECT_EQ(Writes(), (std::vector<std::string>{kClosing, kFinal}));
    }
}

// Unlike a missing reference, a missing settings file is an error, found before the first write,
// so not even the closing sequence goes out.
TEST_F(IniLoaderTest, WriteOfASettingsFileThatCannotBeOpenedSendsNothing) {
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    const auto settings = Path("missing.ini");
    EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fake::Fake().calls.empty());
    EXPECT_TRUE(Logged("WriteINI: the settings file " + qtl::Utf16ToUtf8(settings) +
                       " cannot be opened; nothing was sent. Check that it exists and can be "
                       "read. \n"));
}

// The value that was not read comes back as an empty text and is skipped, so the printer keeps its
// own. [Q]EXCL is read but not written, because its code is one of the excluded ones.
TEST_F(IniLoaderTest, WritingBackWhatWasReadSendsTheSameValues) {
    // Whole 32-bit values both ways, and an unanswered query that must not
    // come back as 0.
    Parameter(16, 5);
    Parameter(200, 12345);
    Parameter(201, -100000);
    const auto reference = WriteFile(
        "ref.ref", "[P]\nSPEED=0010 ; speed\nLOST=0011\nBIG=00C8\nNEG=00C9\n[Q]\nEXCL=0072\n");
    // 0072 is 114. With this answer LOST is the only parameter without a value and alone makes the
    // read incomplete.
    Parameter(114, 1);
    EXPECT_EQ(Read(reference, Path("out.ini")), LDR_SETTINGS_INCOMPLETE);
    // Clears the queries of the read, so that the comparison below covers only the write.
    fake::Fake().writes.clear();
    EXPECT_EQ(loader_.WriteINI(Path("out.ini").c_str(), reference.c_str()),
              LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"1B 5B 32 30 30 3B 31 32 33 34 35 25 75",        // [P]BIG
                                        "1B 5B 32 30 31 3B 2D 31 30 30 30 30 30 25 75",  // [P]NEG
                                        "1B 5B 31 36 3B 35 25 75", kClosing, kFinal}));  // [P]SPEED
}

// Here the settings path stands in second place and the output path is empty, which selects the
// write.
TEST_F(IniLoaderTest, LoadSettingsWritesWithTheSettingsLoader) {
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    const auto settings = WriteFile("set.ini", "[P]\nKA=7\n");
    EXPECT_EQ(
        RunLoadSettings(kComPrinter, settings.c_str(), reference.c_str(), u"", DL_INI, IniHeader{}),
        0u);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"1B 5B 31 36 3B 37 25 75", kClosing, kFinal}));
    EXPECT_EQ(Status(), u"Printer Setting Write Success!!");

    // A skipped parameter: the status says so instead of the success text.
    const auto partial = WriteFile("partial.ini", "[P]\nKA=\n");
    // KA is empty and is the only parameter, so no set command is sent; the incomplete result
    // selects the other status text.
    EXPECT_EQ(
        RunLoadSettings(kComPrinter, partial.c_str(), reference.c_str(), u"", DL_INI, IniHeader{}),
        LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Status(),
              u"Printer Setting Write Incomplete: some values were not sent (see "
              u"Carrow.log)");
}

}  // namespace
}  // namespace carrow::testing
