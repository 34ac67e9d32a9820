// The settings read: query bytes and order, the settings file it writes,
// progress, unanswered and late answers, and the files it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "ini_loader_test_support.h"
#include "operations.h"
#include "qtl/format.h"

namespace carrow::testing {
namespace {

using KeyValues = std::map<std::u16string, std::u16string>;

// Parameters are asked for in the order of CConf's table, not of the file's lines, while the
// settings file keeps the layout of the reference. Both halves are checked: the order through the
// writes, the layout through the raw text.
TEST_F(IniLoaderTest, ReadQueriesInFullKeyOrderAndFilesTheAnswers) {
    // [A]Z sorts before [B]A although it comes second in the file. (A
    // one-letter name needs a blank before its '=' to be read as a key.)
    const auto reference =
        WriteFile("ref.ref", "; parameters\r\n[B]\r\nA = 0010 ;speed\r\n[A]\r\nZ = 0011\r\n");
    // Codes are hexadecimal in the reference file and decimal on the wire: 0010 is parameter 16,
    // 0011 is 17. The query for 17 is ESC [ 1 7 % u, so the bytes 31 37 are its two digits.
    Parameter(16, 5);
    Parameter(17, 9);
    EXPECT_EQ(Read(reference, Path("out.ini")), 0u);
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"1B 5B 31 37 25 75", "1B 5B 31 36 25 75", kFinal}));
    // Values() returns a sorted map, so this proves which value went to which key but says nothing
    // about the order of lines in the file.
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[A]Z", u"9"}, {u"[B]A", u"5"}}));
    const std::string text = ReadFileText(folder_ / "out.ini");
    // The value takes the place of the code and is filled with blanks to the same four characters
    // ("0010" becomes "5   "), which keeps ";speed" in its column. The sections stay in file
    // order, [B] before [A].
    EXPECT_NE(text.find("\r\n[B]\r\nA = 5   ;speed\r\n[A]\r\nZ = 9   \r\n"), std::string::npos)
        << text;
}

TEST_F(IniLoaderTest, ReadSendsEachCodeInDecimalAndKeepsWholeValues) {
    struct Case {
        const char* codeText;
        // FFFFFFFF is 4294967295 as an unsigned number, so this table needs a `long` wider than 32
        // bits; with a narrower one the braces would not compile.
        long code;
        const char* query;
        LONG printerValue;
        const char16_t* fileValue;
    };
    // 0072 and 0x72 both mean 7 * 16 + 2 = 114 and give the same query. The last three rows have
    // values longer than four characters or with a sign: 12345 replaces the four-character 00C8
    // and must not be cut to that width.
    const Case cases[] = {
        {"0072", 114, "1B 5B 31 31 34 25 75", 1, u"1"},  // excluded only from the write
        {"0x72", 114, "1B 5B 31 31 34 25 75", 0, u"0"},
        {"00C8", 200, "1B 5B 32 30 30 25 75", 12345, u"12345"},
        {"00C9", 201, "1B 5B 32 30 31 25 75", -100000, u"-100000"},
        {"FFFFFFFF", 4294967295, "1B 5B 34 32 39 34 39 36 37 32 39 35 25 75", INT32_MIN,
         u"-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeText);
        // Each case starts from an empty script and empty records, otherwise Writes() would still
        // hold the queries of the case before. The loader was connected once in SetUp, so the
        // claimed flag is put back by hand.
        fake::Reset();
        fake::Fake().claimed = true;
        Parameter(c.code, c.printerValue);
        const auto reference = WriteFile("ref.ref", std::string("[P]\nKX=") + c.codeText + "\n");
        EXPECT_EQ(Read(reference, Path("out.ini")), 0u);
        EXPECT_EQ(Writes(), (std::vector<std::string>{c.query, kFinal}));
        EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KX", c.fileValue}}));
    }
}

// The progress value is sampled by the scripted printer at each write, so entry i shows what was
// displayed just before query i, with i parameters already done.
TEST_F(IniLoaderTest, ReadProgressClimbsPerParameterThenJumpsTo100) {
    std::string reference = "[P]\n";
    for (int i = 0; i < 30; ++i) {
        // The names run from N10 to N39, so their sorted order equals the numeric order and query
        // i asks for code i. The code is written in hexadecimal: i = 29 gives N39=1D.
        reference += "N" + std::to_string(10 + i) + "=" + qtl::Format("%X", i) + "\n";
        Parameter(i, i);
    }
    EXPECT_EQ(Read(WriteFile("ref.ref", reference), Path("out.ini")), 0u);
    const auto& seen = fake::Fake().progressAtWrite;
    // There are 30 queries and the final sequence. This has to be an ASSERT, because the loop
    // below indexes the list.
    ASSERT_EQ(seen.size(), 31u);
    for (int i = 0; i < 30; ++i) {
        // With 30 parameters each one adds 2 points: the first query sees 0, the second 2, the
        // thirtieth 58.
        EXPECT_NEAR(seen[static_cast<std::size_t>(i)], i * 100.0 / 50.0, 1e-4) << i;
    }
    // After the 30th parameter it reads 60; once the file is written, 100.
    EXPECT_EQ(seen.back(), 100.0f);
    EXPECT_EQ(nDownloadProgress.load(), 100.0f);
}

// One silent parameter neither ends the read nor shifts the values after it: 18 still gets its 7,
// and only the result tells that the set is incomplete.
TEST_F(IniLoaderTest, UnansweredQueryLeavesExactlyThatValueEmpty) {
    Parameter(16, 5);
    Parameter(18, 7);  // 17 never answers
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\nKB=11\nKC=12\n");
    EXPECT_EQ(Read(reference, Path("out.ini")), LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", u"5"}, {u"[P]KB", u""}, {u"[P]KC", u"7"}}));
    // The unanswered code is replaced by four blanks, although "11" has only two characters.
    // Leaving the code in place would make it look like a value read from the printer. The
    // reference's bare line feeds come out as CR LF.
    EXPECT_NE(ReadFileText(folder_ / "out.ini").find("\r\nKB=    \r\n"), std::string::npos);
    // Asked twice, the second time with the wider window.
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"1B 5B 31 36 25 75", "1B 5B 31 37 25 75",
                                        "1B 5B 31 37 25 75", "1B 5B 31 38 25 75", kFinal}));
    // CallsOf matches by prefix, so a read of 10000 would count here as well. Exactly one match
    // means that the parameters answered at once never used the longer wait.
    EXPECT_EQ(fake::Fake().CallsOf("PrtRead 1000").size(), 1u);
    EXPECT_TRUE(Logged("ReadINI: [P]KB got no answer; it is asked for once more \n"));
    EXPECT_TRUE(
        Logged("258:  ReadINI failed Cmd = \x1B[17%u : inivalue =  \n: The wait timed out."));
    EXPECT_TRUE(Logged(" ReadINI success Cmd = \x1B[18%u : inivalue = 7 \n"));
    EXPECT_TRUE(Logged(
        "ReadINI: settings incomplete (0x20000105): no value was read for 1 of 3 parameter(s): "
        "[P]KB. The settings file holds them with empty values; check the printer and read the "
        "settings again. \n"));
}

TEST_F(IniLoaderTest, SlowAnswerIsRecoveredByTheSecondQuery) {
    Parameter(16, 5);
    // The first window passes without the answer, which comes later.
    fake::Fake().readResults = {WAIT_TIMEOUT};
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    // A timeout that the second query makes good leaves no trace in the result; it is 0, not
    // LDR_SETTINGS_INCOMPLETE.
    EXPECT_EQ(Read(reference, Path("out.ini")), 0u);
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", u"5"}}));
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"1B 5B 31 36 25 75", "1B 5B 31 36 25 75", kFinal}));
    // The late first answer was taken for the second query; the second
    // query's answer is taken before the final sequence, so that it does not
    // stay in the line for the next operation.
    EXPECT_TRUE(fake::Fake().queue.empty());
    EXPECT_TRUE(
        Logged("ReadINI: the second answer for parameter 16 (value 5) came after its "
               "value was read; it is dropped \n"));
}

// Answers carry the code they belong to, and a value is taken only when that code is the one being
// asked for. Matching by order of arrival would file a late answer under the next parameter.
TEST_F(IniLoaderTest, AnswerForAnotherCodeIsNeverFiledUnderThisParameter) {
    struct Case {
        const char* name;
        // The script is a function and not plain data because it must run inside the loop, after
        // Reset() has cleared the printer.
        std::function<void()> script;
        std::u16string first;
        std::u16string second;
        const char* logged;
        DWORD result;
    };
    const Case cases[] = {
        {"the answer to the first query comes late",
         [] {
             Parameter(16, 5);
             // The first read behind the query times out; the answer stays
             // queued and is the first that the second query sees.
             fake::Fake().readResults = {WAIT_TIMEOUT};
         },
         // The second query of parameter 16 takes the late answer; the
         // answer to that second query is then dropped by parameter 17.
         u"5", u"9",
         "ReadINI: an answer for parameter 16 (value 5) came while parameter 17 was asked for; "
         "it is dropped \n",
         0},
        {"the printer names a code that was not asked for",
         [] {
             // One write queues both answers, the foreign one in front. Parameter 16 still gets
             // its 5, so a dropped answer must not use up the query.
             fake::Fake().ReplyTo("\x1B[16%u", {fake::Answer{PRT_SETTING_VALUE, {99, 1}, {}},
                                                fake::Answer{PRT_SETTING_VALUE, {16, 5}, {}}});
         },
         u"5", u"9",
         "ReadINI: an answer for parameter 99 (value 1) came while parameter 16 was asked for; "
         "it is dropped \n",
         0},
        // Neither query gets its own value, but the read ends.
        {"the printer keeps naming other codes",
         [] {
             // Each query for 16 queues 30 foreign answers. Those left over stand in front of the
             // real answer for 17, so its value 9 is not reached and KB stays empty too. The case
             // guards against a read that goes on for as long as foreign answers arrive.
             fake::Fake().ReplyTo(
                 "\x1B[16%u",
                 std::vector<fake::Answer>(30, fake::Answer{PRT_SETTING_VALUE, {99, 1}, {}}));
         },
         u"", u"", "258:  ReadINI failed Cmd = \x1B[16%u : inivalue =  \n: The wait timed out.",
         LDR_SETTINGS_INCOMPLETE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Fake().claimed = true;
        c.script();
        Parameter(17, 9);
        const auto reference = WriteFile("ref.ref", "[P]\nKA=10\nKB=11\n");
        EXPECT_EQ(Read(reference, Path("out.ini")), c.result);
        EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", c.first}, {u"[P]KB", c.second}}));
        EXPECT_TRUE(Logged(c.logged));
    }
}

TEST_F(IniLoaderTest, ReadStopsAtAQueryThatCannotBeWritten) {
    Parameter(16, 5);
    Parameter(17, 6);
    // The first write succeeds and is accepted whole; the second fails with no byte accepted. The
    // list is then empty, so a third write would succeed, and its absence shows that the loader
    // stopped by itself.
    fake::Fake().writeResponses = {{}, {PRT_COMMUNICATION_BROKEN, 0}};
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\nKB=11\nKC=12\n");
    // The write's own error is returned, not LDR_SETTINGS_INCOMPLETE: a parameter without answer
    // is skipped, a query that cannot be sent ends the read. The calls are compared below, not
    // Writes(), since the printer accepted nothing of the second query.
    EXPECT_EQ(Read(reference, Path("out.ini")), PRT_COMMUNICATION_BROKEN);
    // No third query, no final sequence, no settings file.
    EXPECT_EQ(
        fake::Fake().CallsOf("PrtWrite"),
        (std::vector<std::string>{"PrtWrite 1B 5B 31 36 25 75", "PrtWrite 1B 5B 31 37 25 75"}));
    // The value 5 was already read for KA, but a partial result is not saved after such an error.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.ini"));
}

TEST_F(IniLoaderTest, ReferenceWithoutParametersGivesOnlyTheFinalSequence) {
    struct Case {
        const char* name;
        bool exists;
        std::string reference;
        std::string tail;  // what follows the header block
    };
    const Case cases[] = {
        {"comments and a section", true, "; nothing\r\n[P]\r\n", "; nothing\r\n[P]\r\n"},
        {"empty file", true, "", ""},
        {"missing file", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Fake().claimed = true;
        // Removes the file of the case before; without this the "missing file" case would find the
        // empty one and test the same thing twice.
        std::filesystem::remove(folder_ / "ref.ref");
        const auto reference = c.exists ? WriteFile("ref.ref", c.reference) : Path("ref.ref");
        // A missing reference is not an error for the caller: the result is 0 and a settings file
        // with just the header block is written. Only the log tells it apart from an empty
        // reference.
        EXPECT_EQ(Read(reference, Path("out.ini")), 0u);
        EXPECT_EQ(Writes(), std::vector<std::string>{kFinal});
        const std::string text = ReadFileText(folder_ / "out.ini");
        // Guards the subtraction below: the sizes are unsigned, so a text shorter than the tail
        // would wrap around and make substr throw.
        ASSERT_GE(text.size(), c.tail.size());
        EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
        EXPECT_NE(text.find("MICREV=\r\n\t\r\n"), std::string::npos);  // the header block's end
    }
    EXPECT_TRUE(Logged("ReadINI: the reference file " + (folder_ / "ref.ref").string() +
                       " cannot be opened; no parameter is read \n"));
}

// 100000000 in hexadecimal is 2 to the power of 32, one more than FFFFFFFF, the largest code that
// is still queried. [P]BIG sorts before [P]KA, so the read also has to go on after the parameter
// it skips.
TEST_F(IniLoaderTest, CodeBeyond32BitsIsNotQueried) {
    Parameter(16, 5);
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\nBIG=100000000\n");
    EXPECT_EQ(Read(reference, Path("out.ini")), LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"1B 5B 31 36 25 75", kFinal}));
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", u"5"}, {u"[P]BIG", u""}}));
    EXPECT_TRUE(
        Logged("ReadINI: [P]BIG: the code 100000000 does not fit 32 bits; the parameter is "
               "not read. Correct its code in the reference file. \n"));
}

TEST_F(IniLoaderTest, SettingsFileThatIsTheReferenceIsRefusedUntouched) {
    const std::string content = "[P]\nKA=10\n";
    const auto reference = WriteFile("ref.ref", content);
    // The link has another name but leads to the same file, so comparing the two path texts would
    // not catch it, and writing through it would overwrite the reference.
    std::filesystem::create_symlink(folder_ / "ref.ref", folder_ / "link.ini");
    for (const std::u16string& settings : {reference, Path("link.ini")}) {
        EXPECT_EQ(Read(reference, settings), ERROR_INVALID_PARAMETER);
        // WriteINI takes the settings file first and the reference second, the reverse of ReadINI.
        EXPECT_EQ(loader_.WriteINI(settings.c_str(), reference.c_str()), ERROR_INVALID_PARAMETER);
    }
    // SetUp cleared the calls made while connecting, so an empty list means the refusal came
    // before anything was sent to or read from the printer.
    EXPECT_TRUE(fake::Fake().calls.empty());
    EXPECT_EQ(ReadFileText(folder_ / "ref.ref"), content);
    EXPECT_TRUE(Logged("ReadINI: the settings file " + (folder_ / "ref.ref").string() +
                       " is the reference file itself; nothing was read. Choose another name for "
                       "the settings file. \n"));
}

TEST_F(IniLoaderTest, SettingsFileThatCannotBeCreatedIsReportedAsAFailure) {
    Parameter(16, 5);
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    const auto settings = Path("missing-folder/out.ini");
    EXPECT_EQ(Read(reference, settings), kIniCannotCreateResult);
    // The failure shows only when the file is to be written, after all queries, and the printer
    // still gets its final sequence.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"1B 5B 31 36 25 75", kFinal}));
    EXPECT_TRUE(Logged("ReadINI: the settings file " + qtl::Utf16ToUtf8(settings) +
                       " cannot be created or written completely; check that its folder exists "
                       "and can be written and that the disk has room, then read the settings "
                       "again. \n"));
    // The loader does not create folders on the way to the settings file.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing-folder"));
}

TEST_F(IniLoaderTest, LoadSettingsReadsWithTheSettingsLoader) {
    // A rule stays in place after it has matched, so this one answers both completed reads in this
    // test.
    Parameter(16, 5);
    const auto reference = WriteFile("ref.ref", "[P]\nKA=10\n");
    const auto settings = Path("out.ini");
    EXPECT_EQ(
        RunLoadSettings(kComPrinter, u"", reference.c_str(), settings.c_str(), DL_INI, IniHeader{}),
        0u);
    EXPECT_EQ(Status(), u"Printer Setting Read Success!!");
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", u"5"}}));
    // A refused read leaves the status where the read began.
    EXPECT_EQ(RunLoadSettings(kComPrinter, nullptr, reference.c_str(), reference.c_str(), DL_INI,
                              IniHeader{}),
              ERROR_INVALID_PARAMETER);
    // The success text of the first run must be gone, so that a refused read cannot be taken for a
    // finished one.
    EXPECT_EQ(Status(), u"Accessing Printer ...");

    // A parameter without answer: the file is written, the status is not the
    // success text.
    const auto silent = WriteFile("silent.ref", "[P]\nKA=10\nKQ=0051\n");
    EXPECT_EQ(
        RunLoadSettings(kComPrinter, u"", silent.c_str(), settings.c_str(), DL_INI, IniHeader{}),
        LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Status(),
              u"Printer Setting Read Incomplete: some values were not read (see Carrow.log)");
    // The second completed read replaced the out.ini of the first, and the file is written even
    // though the result reports a missing value.
    EXPECT_EQ(Values("out.ini"), (KeyValues{{u"[P]KA", u"5"}, {u"[P]KQ", u""}}));
}

}  // namespace
}  // namespace carrow::testing
