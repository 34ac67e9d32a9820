/*
 * Checks byte for byte what CConfGenerator writes when it fills a template with values from a
 * CConf. Constructing the generator does the whole job: it writes a header block, then goes
 * through the template line by line and copies, fills in or drops each line; the tests afterwards
 * only ask for the outcome. Most of them go through GenerateBody, which checks the header block
 * and hands back the rest. The clock is passed in as a function, so the time stamp is the same in
 * every run. Further tests read the result back through CConf or use output paths that fail.
 */
#include "conf/conf_generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conf_test_support.h"
#include "qtl/testing/full_disk.h"
#include "qtl/text.h"

namespace {

using conf_test::TempDir;
using conf_test::W;

// Takes calendar numbers and converts them to what std::tm holds: months from 0 and years from
// 1900. March 2015 becomes tm_mon 2 and tm_year 115. The weekday and the day of the year stay 0.
std::tm MakeTime(int day, int month, int year, int hour, int minute, int second) {
    std::tm time{};
    time.tm_mday = day;
    time.tm_mon = month - 1;
    time.tm_year = year - 1900;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// Passed to the generator as its clock, so the header block carries 05.03.2015 14:07:09 whenever
// the tests run.
std::tm FixedTime() {
    return MakeTime(5, 3, 2015, 14, 7, 9);
}

const std::string kStars(97, '*');

// The header block for FixedTime() and an IniHeader whose texts are all null.
std::string EmptyHeaderBlock() {
    // The bytes are not regular: the second line of stars ends with a blank before its CR LF and
    // the others do not, BEST_NR= is followed by a blank and BEST_TXT= by a tab. Tidying any of
    // these breaks every test that compares a body.
    return ";" + kStars + "\r\n" +
           ";PARAMETER REFERENCE FILE QTL7300 WITH STM CONTROLLER  05.03.2015 14:07:09\r\n" + ";" +
           kStars + " \r\n" +
           ";\r\n"
           ";BEST_NR= \r\n"
           ";BEST_TXT=\t\r\n"
           "\r\n" +
           ";" + kStars + "\r\n" + ";FIRMWARE FONT LOADER MSR FPGA MIC CONFIGURATION\r\n" + ";" +
           kStars + "\r\n" +
           "\t\r\n"
           "[LOAD]\r\n"
           "MODFILE=\r\n"
           "MODREV=\r\n"
           "\t\r\n"
           "FRMFILE=\r\n"
           "FNTREV=\r\n"
           "\t\r\n"
           "TBFFILE=\r\n"
           "TBFREV=\r\n"
           "\t\r\n"
           "PGAFILE=\r\n"
           "PGAREV=\r\n"
           "\t\r\n"
           "MSRFILE=\r\n"
           "MSRREV=\r\n"
           "\t\r\n"
           "MICFILE=\r\n"
           "MICREV=\r\n"
           "\t\r\n";
}

class ConfGeneratorTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }

    // Generates from the template bytes and returns what was written after
    // the header block.
    std::string GenerateBody(std::string_view templateBytes, const CConf& values) {
        // Both files are written anew on each call, so a test can call this in a loop; out.ini
        // keeps the result of the last call for tests that read it back.
        conf_test::WriteBytes(m_dir.Path("template.ref"), templateBytes);
        const CConfGenerator generator(m_dir.WidePath("template.ref"), m_dir.WidePath("out.ini"),
                                       values, IniHeader{}, FixedTime);
        EXPECT_TRUE(generator.IsWritten());
        const std::string written = conf_test::ReadBytes(m_dir.Path("out.ini"));
        const std::string header = EmptyHeaderBlock();
        EXPECT_EQ(written.substr(0, header.size()), header);
        // The comparison above does not stop the function, and substr throws when its start lies
        // behind the end. Output shorter than the header block therefore gives an empty body.
        return written.size() < header.size() ? std::string() : written.substr(header.size());
    }

    TempDir m_dir;
};

TEST(ConfGeneratorTimeStamp, FormatsDayMonthYearAndTime) {
    const std::vector<std::pair<std::tm, std::string>> cases = {
        {FixedTime(), "05.03.2015 14:07:09"},
        {MakeTime(31, 12, 1999, 23, 59, 59), "31.12.1999 23:59:59"},
        {MakeTime(1, 1, 2000, 0, 0, 0), "01.01.2000 00:00:00"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(CConfGenerator::FormatTimeStamp(time), text);
    }
    // Out-of-range fields still give a bounded text without overflow.
    std::tm wild{};
    // The sums exceed a 32-bit int: 2147483647 + 1900 = 2147485547 for the year and 2147483647 + 1
    // = 2147483648 for the month, so the formatting has to add in a wider type.
    wild.tm_year = 2147483647;
    wild.tm_mon = 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would
    // only be applied to it afterwards.
    wild.tm_mday = -2147483647 - 1;
    EXPECT_EQ(CConfGenerator::FormatTimeStamp(wild), "-2147483648.2147483648.2147485547 00:00:00");
}

TEST_F(ConfGeneratorTest, HeaderBlockByteForByte) {
    // The order of the texts matters, as they have no names here: the fourth is the one that is
    // left out, and the fifth goes to FRMFILE. The blank at the end of the first text is kept in
    // the file.
    const IniHeader header{"QTL7300 FW V1.02 ",
                           "Quintal 7300",
                           "A.MOD",
                           "F.FNT",  // not written: the block has no FNTFILE line
                           "B.FRM",
                           nullptr,  // written as empty text
                           "C.PGA",
                           "D\xe9\x01.MSR",  // bytes written unchanged
                           "M.MIC"};         // not written: MICFILE stays empty
    // This template does not exist. That does not count as a failure: the file is still written
    // and IsWritten() is true.
    const CConfGenerator generator(m_dir.WidePath("no-template.ref"), m_dir.WidePath("out.ini"),
                                   CConf(), header, FixedTime);
    EXPECT_TRUE(generator.IsWritten());
    EXPECT_EQ(generator.GetTimeStamp(), "05.03.2015 14:07:09");

    const std::string expected =
        ";" + kStars + "\r\n" +
        ";PARAMETER REFERENCE FILE QTL7300 WITH STM CONTROLLER  05.03.2015 14:07:09\r\n" + ";" +
        kStars + " \r\n" +
        ";QTL7300 FW V1.02 \r\n"
        ";BEST_NR= \r\n"
        ";BEST_TXT=Quintal 7300\t\r\n"
        "\r\n" +
        ";" + kStars + "\r\n" + ";FIRMWARE FONT LOADER MSR FPGA MIC CONFIGURATION\r\n" + ";" +
        kStars + "\r\n" +
        "\t\r\n"
        "[LOAD]\r\n"
        "MODFILE=A.MOD\r\n"
        "MODREV=\r\n"
        "\t\r\n"
        "FRMFILE=B.FRM\r\n"
        "FNTREV=\r\n"
        "\t\r\n"
        "TBFFILE=\r\n"
        "TBFREV=\r\n"
        "\t\r\n"
        "PGAFILE=C.PGA\r\n"
        "PGAREV=\r\n"
        "\t\r\n"
        "MSRFILE=D\xe9\x01.MSR\r\n"
        "MSRREV=\r\n"
        "\t\r\n"
        "MICFILE=\r\n"
        "MICREV=\r\n"
        "\t\r\n";
    // The template is missing: the file holds the header block only.
    EXPECT_EQ(conf_test::ReadBytes(m_dir.Path("out.ini")), expected);
}

// A filled line keeps everything up to '=', then gets a blank, the value, three blanks and the
// comment from its ';' on. The value is looked up under section and key without the blanks around
// it, so "MODE = 0011" finds [PAPER]MODE. [BROKEN and FLAG leave no line behind.
TEST_F(ConfGeneratorTest, ExampleTemplateLines) {
    CConf values;
    values.SetValue(u"[PAPER]SPEED", u"3");
    values.SetValue(u"[PAPER]MODE", u"12");
    EXPECT_EQ(GenerateBody("; paper handling\n"
                           "[PAPER]\n"
                           "SPEED=0010 ;print speed\n"
                           "MODE = 0011\n"
                           "[BROKEN\n"
                           "FLAG\n",
                           values),
              "; paper handling\r\n"
              "[PAPER]\r\n"
              "SPEED= 3   ;print speed\r\n"
              "MODE = 12   \r\n");
}

TEST_F(ConfGeneratorTest, TemplateLineTransformations) {
    CConf values;
    // The names are the lookup texts themselves: the section with its brackets, directly followed
    // by the key. TOP has no section in front because it is used before one has begun.
    values.SetValue(u"[S]", u"V0");  // what one-character keys and "=..." look up
    values.SetValue(u"[S]KEY", u"V1");
    values.SetValue(u"[S]QQQ", u"V2");
    values.SetValue(u"TOP", u"T");
    // The euro sign lies above 255 and comes out as '?'; the second character is 0xE9 and fits
    // into one byte.
    values.SetValue(u"[S]WIDE", u"\u20ac\u00e9");
    struct Case {
        const char* name;
        std::string templateBytes;
        std::string body;
    };
    // Three characters without comment and outer blanks make a key line: "=55" is filled in, while
    // "=5" and "ab" are copied. A line starting with '[' follows the section rule even when short,
    // so "[T" is dropped. The comment begins at the first ';', even inside quotes. The strings
    // with a NUL state their length (8 and 10 bytes), since they would otherwise end at it.
    const std::vector<Case> cases = {
        {"one-character key looks up the section alone", "[S]\na=5\n", "[S]\r\na= V0   \r\n"},
        {"= at index 0", "[S]\n=55 ;c\n", "[S]\r\n= V0   ;c\r\n"},
        {"two characters after trimming are copied", "[S]\n=5 ;c\n", "[S]\r\n=5 ;c\r\n"},
        {"blanks before the key and '=' stay", "[S]\n  KEY  =\t\"old\"  ; note ; more\n",
         "[S]\r\n  KEY  = V1   ; note ; more\r\n"},
        {"quoted old value and text before the comment go", "[S]\nKEY=\"a;b\" x ;c\n",
         "[S]\r\nKEY= V1   ;b\" x ;c\r\n"},
        {"key missing from the values gets empty text", "[S]\nNONE=0001\n", "[S]\r\nNONE=    \r\n"},
        {"key before the first section", "TOP=0001\n[S]\n", "TOP= T   \r\n[S]\r\n"},
        {"key line without '=' is dropped", "[S]\nFLAG\nKEY=1\n", "[S]\r\nKEY= V1   \r\n"},
        {"section without ']' is dropped and the section stays", "[S]\n[T\nKEY=1\n",
         "[S]\r\nKEY= V1   \r\n"},
        {"section with trailing text is copied whole", "  [S] x ;c\nKEY=1\n",
         "  [S] x ;c\r\nKEY= V1   \r\n"},
        {"short, blank and comment lines are copied", "[S]\n \nab\nx\n\n\t\n ;c\n",
         "[S]\r\n \r\nab\r\nx\r\n\r\n\t\r\n ;c\r\n"},
        {"CR LF template lines get one CR LF", "[S]\r\nKEY=1 ;c\r\n; note\r\n",
         "[S]\r\nKEY= V1   ;c\r\n; note\r\n"},
        {"lone CR stays a character", "[S]\n; a\rb\n", "[S]\r\n; a\rb\r\n"},
        {"NUL and high bytes are copied", std::string("[S]\n;\0\xff\n", 8),
         std::string("[S]\r\n;\0\xff\r\n", 10)},
        {"byte-order mark makes the header a key line without '='",
         "\xef\xbb\xbf[S]\nKEY=1\nTOP=2\n", "KEY=    \r\nTOP= T   \r\n"},
        {"'=' inside the comment of a key without '='", "[S]\nQQQ ;x=1\n",
         "[S]\r\nQQQ ;x= V2   \r\n"},
        {"characters above 255 become '?'", "[S]\nWIDE=1\n", "[S]\r\nWIDE= ?\xe9   \r\n"},
        {"last line without line end", "[S]\nKEY=1", "[S]\r\nKEY= V1   \r\n"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as all the cases share one comparison.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GenerateBody(c.templateBytes, values), c.body);
    }
}

TEST_F(ConfGeneratorTest, LinesLongerThanTheConversionBufferAreWrittenWhole) {
    CConf values;
    const std::u16string longValue(3000, u'7');
    // The template line itself is short enough to be read in one piece, 907 characters; only the
    // filled line, with its 3000 digits, is long.
    values.SetValue(u"[S]KEY", longValue);
    const std::string comment = ";" + std::string(900, 'c');
    const std::string body = GenerateBody("[S]\nKEY=1 " + comment + "\n", values);
    EXPECT_EQ(body, "[S]\r\nKEY= " + std::string(3000, '7') + "   " + comment + "\r\n");
}

TEST_F(ConfGeneratorTest, PhysicalLineOf1500CharactersIsTwoTemplateLines) {
    // The first 1023 characters are a comment line and are copied; the rest,
    // 477 characters without '=', is a key line without '=' and is dropped.
    const std::string first = ";" + std::string(1022, 'c');
    // The line after the long one is copied as usual, which shows that reading goes on at the
    // right place once the rest has been dropped.
    EXPECT_EQ(GenerateBody("[S]\n" + first + std::string(477, 'd') + "\n; next\n", CConf()),
              "[S]\r\n" + first + "\r\n; next\r\n");
}

TEST_F(ConfGeneratorTest, ReadBackGivesTheTemplateKeysAndTheLoadBlock) {
    // As the settings read does: the reference table with each code replaced
    // by a value.
    CConf values(conf_test::FixturePath("reference.ref"));
    ASSERT_EQ(values.GetCount(), 4u);
    int next = 100;
    for (auto& entry : values) {
        // Gives the four entries the values 100 to 103, all different, so that a value written
        // under the wrong key would show.
        entry.second = W(std::to_string(next++));
    }
    const IniHeader header{"NAME",  "Quintal 7300", "A.MOD", "F.FNT", "B.FRM",
                           "T.TBF", "C.PGA",        "D.MSR", nullptr};
    const CConfGenerator generator(conf_test::FixturePath("reference.ref"),
                                   m_dir.WidePath("settings.ini"), values, header, FixedTime);
    ASSERT_TRUE(generator.IsWritten());

    const CConf readBack(m_dir.WidePath("settings.ini"));
    using Table = std::map<std::u16string, std::u16string>;
    // Ordered maps make the comparison independent of the order in which CConf hands out its
    // entries. The table ends up with 4 + 12 = 16 entries, the twelve being the keys of the header
    // block.
    Table expected(values.begin(), values.end());
    expected.insert({
        {u"[LOAD]MODFILE", u"A.MOD"},
        {u"[LOAD]MODREV", u""},
        {u"[LOAD]FRMFILE", u"B.FRM"},
        {u"[LOAD]FNTREV", u""},
        {u"[LOAD]TBFFILE", u"T.TBF"},
        {u"[LOAD]TBFREV", u""},
        {u"[LOAD]PGAFILE", u"C.PGA"},
        {u"[LOAD]PGAREV", u""},
        {u"[LOAD]MSRFILE", u"D.MSR"},
        {u"[LOAD]MSRREV", u""},
        {u"[LOAD]MICFILE", u""},
        {u"[LOAD]MICREV", u""},
    });
    EXPECT_EQ(Table(readBack.begin(), readBack.end()), expected);
    // The value was written with blanks on both sides and a possible comment behind it; equal
    // texts show that reading removes them again.
    EXPECT_EQ(readBack.GetValue(u"[PAPER]SPEED"), values.GetValue(u"[PAPER]SPEED"));
}

TEST_F(ConfGeneratorTest, KeysBeforeTheFirstSectionFollowTheLoadBlockWhenReadBack) {
    CConf values;
    values.SetValue(u"TOP", u"5");
    GenerateBody("TOP=0001\n[S]\nKEY=0002\n", values);
    const CConf readBack(m_dir.WidePath("out.ini"));
    // The header block ends inside [LOAD], and the generator writes no section line of its own
    // after it. A key at the top of the template therefore belongs to [LOAD] when the file is
    // read, and its old name finds nothing.
    EXPECT_EQ(readBack.GetValue(u"[LOAD]TOP"), u"5");
    EXPECT_EQ(readBack.GetValue(u"TOP"), u"");
    EXPECT_EQ(readBack.GetValue(u"[S]KEY"), u"");
}

TEST_F(ConfGeneratorTest, ExistingOutputFileIsEmptiedFirst) {
    // Far longer than the new content. GenerateBody returns everything up to the end of the file,
    // so left-over bytes would appear behind the section line.
    conf_test::WriteBytes(m_dir.Path("out.ini"), std::string(10000, 'x'));
    EXPECT_EQ(GenerateBody("[S]\n", CConf()), "[S]\r\n");
}

TEST_F(ConfGeneratorTest, OutputPathIsUtf8OnTheFileSystem) {
    conf_test::WriteBytes(m_dir.Path("template.ref"), "[S]\n");
    const CConfGenerator generator(m_dir.WidePath("template.ref"),
                                   m_dir.WidePath("") + u"r\u00e9glages.ini", CConf(), IniHeader{},
                                   FixedTime);
    EXPECT_TRUE(generator.IsWritten());
    // The name is spelled in bytes here: U+00E9 becomes C3 A9 in UTF-8. The letter after the
    // escape must not be a hex digit, or it would become part of it.
    EXPECT_EQ(conf_test::ReadBytes(m_dir.Path("r\xc3\xa9glages.ini")),
              EmptyHeaderBlock() + "[S]\r\n");
}

TEST_F(ConfGeneratorTest, OutputThatCannotBeCreatedIsReportedAndHarmsNothing) {
    const std::string templateBytes = "[S]\nKEY=0001\n";
    conf_test::WriteBytes(m_dir.Path("template.ref"), templateBytes);
    // The folder and the FIFO are real entries at the output path, so these cases differ from a
    // path that is merely missing.
    std::filesystem::create_directory(m_dir.Path("folder"));
    // Made here rather than naming a device of the system, which a fault
    // would replace.
    ASSERT_EQ(::mkfifo(m_dir.Path("fifo").c_str(), 0600), 0);
    const std::vector<std::pair<const char*, std::u16string>> cases = {
        {"missing folder", m_dir.WidePath("missing/out.ini")},
        {"a folder", m_dir.WidePath("folder")},
        {"a FIFO", m_dir.WidePath("fifo")},
        {"empty path", u""},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        {
            const CConfGenerator generator(m_dir.WidePath("template.ref"), path, CConf(),
                                           IniHeader{}, FixedTime);
            EXPECT_FALSE(generator.IsWritten());
        }
        // The single quote mark before the line end belongs to the expected text.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open the config file'\n");
        EXPECT_EQ(conf_test::ReadBytes(m_dir.Path("template.ref")), templateBytes);
        // Listing the folder catches both a file created by mistake and a temporary file left
        // behind. The checks below add that the FIFO and the folder were not replaced or filled.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(""))) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{"fifo", "folder", "template.ref"}));
        EXPECT_TRUE(std::filesystem::is_fifo(m_dir.Path("fifo")));
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path("folder")));
    }
}

// A disk that fills up while the file is written: reported, and the file
// that was there stays as it was, with no temporary file left beside it.
TEST_F(ConfGeneratorTest, WriteFailureIsReportedAndKeepsTheOldFile) {
    qtl::testing::SmallDisk disk(64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    std::string templateBytes = "[S]\n";
    // Makes a body of more than 50,000 bytes. The template lies in the ordinary test folder, so
    // the full disk affects the output alone.
    for (int i = 0; i < 2000; ++i) {
        templateBytes += "KEY" + std::to_string(i) + "=0001 ; a parameter\n";
    }
    conf_test::WriteBytes(m_dir.Path("template.ref"), templateBytes);
    const std::string old = disk.Path() + "/old.ini";
    // Has to be written before Fill(), which takes up the space that is left.
    conf_test::WriteBytes(old, "old settings");
    disk.Fill();
    testing::internal::CaptureStderr();
    {
        const CConfGenerator generator(m_dir.WidePath("template.ref"), qtl::Utf8ToUtf16(old),
                                       CConf(), IniHeader{}, FixedTime);
        EXPECT_FALSE(generator.IsWritten());
        // The cause is kept apart from the message: the text on stderr is fixed, while
        // WriteError() tells that the disk was full.
        EXPECT_EQ(generator.WriteError(), ERROR_DISK_FULL);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(CConfGenerator::kCannotWriteMessage) + "\n");
    EXPECT_EQ(conf_test::ReadBytes(old), "old settings");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path())) {
        names.insert(entry.path().filename().string());
    }
    // "filler" comes from Fill(). A third name would be a temporary file that was not removed
    // after the failure.
    EXPECT_EQ(names, (std::set<std::string>{"filler", "old.ini"}));
}

}  // namespace
