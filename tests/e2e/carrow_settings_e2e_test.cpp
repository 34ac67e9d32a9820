// LoadSettings through the whole stack: the exact query and set bytes the
// printer receives, the settings file a read writes, a write that changes the
// printer's values, and a printer whose answers do not come or come late.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "carrow_stack.h"
#include "conf/conf.h"
#include "qtl/kernel.h"
#include "qtl/text.h"

namespace carrow::e2e {
namespace {

using Values = std::map<std::string, std::string>;

const std::string kFinal("\x1BX\x02\x00", 4);
const std::string kClosing = "\x1B[300/u";

// The printer's parameters (codes as on the wire, decimal). It answers at
// once: a query waits for its answer only briefly.
const std::vector<std::string> kPrinterParameters = {
    "--answer-delay", "0",         "--set",   "clear_parameters=yes",
    "--param",        "16=5",      "--param", "17=0",
    "--param",        "100=9600",  "--param", "114=1",
    "--param",        "200=12345", "--param", "201=-100000"};

// Sections and names in an order that differs from the order of their full
// keys: [A]Z comes before [B]A. (A one-letter name needs a blank before its
// '=' to be read as a name.)
const std::string kReference =
    "; QTL7300 parameters\r\n"
    "[B]\r\n"
    "A = 0010 ; first in the file\r\n"
    "[A]\r\n"
    "Z = 0011\r\n"
    "[MAIN]\r\n"
    "BAUD=0064\r\n"
    "LOCK=0072\r\n"
    "BIG=00C8\r\n"
    "NEG=00C9\r\n";

// The printer's values under the reference's full keys.
const Values kPrinterValues = {
    {"[A]Z", "0"},          {"[B]A", "5"},       {"[MAIN]BAUD", "9600"},
    {"[MAIN]BIG", "12345"}, {"[MAIN]LOCK", "1"}, {"[MAIN]NEG", "-100000"},
};

std::string Query(int code) {
    return "\x1B[" + std::to_string(code) + "%u";
}

std::string Set(int code, const std::string& value) {
    return "\x1B[" + std::to_string(code) + ";" + value + "%u";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Samples the progress on a thread of its own while an operation runs, as
// the program's progress thread does.
class ProgressObserver {
  public:
    ProgressObserver() : thread_([this] { Run(); }) {}
    ~ProgressObserver() { Finish(); }
    void Finish() {
        if (thread_.joinable()) {
            stop_.Set();
            thread_.join();
        }
    }
    std::vector<float> seen;

  private:
    void Run() {
        do {
            const float value = Carrow().progress->load();
            if (seen.empty() || seen.back() != value) {
                seen.push_back(value);
            }
        } while (stop_.Wait(20) == WAIT_TIMEOUT);
    }
    qtl::AutoResetEvent stop_;
    std::thread thread_;
};

class SettingsTransfer : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> simArgs = kPrinterParameters) {
        ASSERT_TRUE(stack_.Start(simArgs)) << stack_.Error();
    }

    // A file in the process's folder, named after the test.
    std::string PathOf(const std::string& name) const {
        return ProcessFolder() + "/" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    }
    std::string WriteFile(const std::string& name, const std::string& content) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static DWORD ReadSettings(const std::string& reference, const std::string& settings) {
        std::u16string printer(kComPrinter);
        const IniHeader header{"QTL7300 FW 1.23", "Quintal 7300",  " QTLFW123.MOD",
                               nullptr,           " QTLLD201.FRM", nullptr,
                               nullptr,           nullptr,         nullptr};
        char ids[QTL_VERSION_BUFFER_SIZE] = {};
        return Carrow().LoadSettings(printer.data(), u"", qtl::Utf8ToUtf16(reference).c_str(),
                                     qtl::Utf8ToUtf16(settings).c_str(), DL_INI, ids, header);
    }
    static DWORD WriteSettings(const std::string& settings, const std::string& reference) {
        std::u16string printer(kComPrinter);
        char ids[QTL_VERSION_BUFFER_SIZE] = {};
        return Carrow().LoadSettings(printer.data(), qtl::Utf8ToUtf16(settings).c_str(),
                                     qtl::Utf8ToUtf16(reference).c_str(), u"", DL_INI, ids,
                                     IniHeader{});
    }

    // A settings file's entries, without the header block's [LOAD] entries.
    static Values ValuesOf(const std::string& path) {
        const CConf conf(qtl::Utf8ToUtf16(path));
        Values out;
        for (const auto& [key, value] : conf) {
            if (key.rfind(u"[LOAD]", 0) != 0) {
                out.emplace(qtl::Utf16ToUtf8(key), qtl::Utf16ToUtf8(value));
            }
        }
        return out;
    }

    // The bytes received since the last call.
    std::string NewlyReceived() {
        const std::string all = stack_.Received();
        const std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return fresh;
    }

    // The library's log and the printer's transcript, for a failure message.
    std::string Diagnostics() {
        return "library log:\n" + stack_.NewLog() + "\nprinter transcript:\n" +
               ReadText(stack_.Printer().TranscriptPath());
    }

    static std::u16string Status() { return std::u16string(qtl::U16View(Carrow().status->load())); }

    Stack stack_;
    std::size_t seen_ = 0;
};

TEST_F(SettingsTransfer, ReadQueriesInFullKeyOrderAndWritesThePrintersValues) {
    Start();
    const std::string reference = WriteFile("ref.ref", kReference);
    const std::string settings = PathOf("read.ini");
    Carrow().progress->store(0.0f);  // as the program does before an operation
    ProgressObserver progress;
    EXPECT_EQ(ReadSettings(reference, settings), 0u);
    progress.Finish();
    EXPECT_EQ(Status(), u"Printer Setting Read Success!!");

    // Each parameter is asked for once, in the order of the full keys. An
    // answer that a busy machine delays past its short window makes the
    // library ask once more, which it logs; such a query is expected twice.
    const std::string log = stack_.NewLog();
    std::string expected;
    for (const auto& [key, code] : std::vector<std::pair<std::string, int>>{{"[A]Z", 17},
                                                                            {"[B]A", 16},
                                                                            {"[MAIN]BAUD", 100},
                                                                            {"[MAIN]BIG", 200},
                                                                            {"[MAIN]LOCK", 114},
                                                                            {"[MAIN]NEG", 201}}) {
        expected += Query(code);
        if (log.find("ReadINI: " + key + " got no answer; it is asked for once more") !=
            std::string::npos) {
            expected += Query(code);
        }
    }
    const std::string received = stack_.Received();
    EXPECT_EQ(Hex(received), Hex(expected + kFinal)) << Diagnostics();
    EXPECT_EQ(Hex(received.substr(0, 6)), "1B 5B 31 37 25 75");                // [A]Z first
    EXPECT_NE(Hex(received).find("1B 5B 31 31 34 25 75"), std::string::npos);  // 0072 is read
    EXPECT_EQ(ValuesOf(settings), kPrinterValues) << Diagnostics();

    const std::string text = ReadText(settings);
    EXPECT_EQ(text.find(";PARAMETER REFERENCE FILE QTL7300 WITH STM CONTROLLER  "), 100u);
    EXPECT_NE(text.find("\r\n[B]\r\nA = 5   ; first in the file\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nNEG= -100000   \r\n"), std::string::npos);

    // Six parameters: steps of 100/26, then 100 once the file is written.
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.back(), 100.0f);
    for (const float value : progress.seen) {
        const double steps = value / (100.0 / 26.0);
        EXPECT_TRUE(value == 100.0f ||
                    (std::abs(steps - std::round(steps)) < 1e-3 && std::round(steps) <= 6))
            << value;
    }
}

TEST_F(SettingsTransfer, WriteSendsEachValueWholeAndTheReadBackShowsIt) {
    Start();
    const std::string reference =
        WriteFile("ref.ref",
                  "[MAIN]\r\nSPEED=0010\r\nMODE=00FF\r\nLOCK=0072\r\nLOCK2=0x72\r\nBIG=00C8\r\n"
                  "NEG=00C9\r\n");
    const std::string settings =
        WriteFile("set.ini",
                  "[MAIN]\r\nSPEED=-3\r\nMODE=12\r\nLOCK=7\r\nLOCK2=8\r\nBIG=2147483647\r\n"
                  "NEG=-100000\r\n");
    EXPECT_EQ(WriteSettings(settings, reference), 0u);
    EXPECT_EQ(Status(), u"Printer Setting Write Success!!");
    // Sorted: BIG, LOCK (0072: never sent), LOCK2 (0x72: sent), MODE, NEG, SPEED.
    const std::string received = NewlyReceived();
    EXPECT_EQ(Hex(received), Hex(Set(200, "2147483647") + Set(114, "8") + Set(255, "12") +
                                 Set(201, "-100000") + Set(16, "-3") + kClosing + kFinal));
    EXPECT_NE(Hex(received).find("1B 5B 32 35 35 3B 31 32 25 75"), std::string::npos);
    EXPECT_NE(Hex(received).find("1B 5B 33 30 30 2F 75 1B 58 02 00"), std::string::npos);

    const std::string back = PathOf("back.ini");
    EXPECT_EQ(ReadSettings(reference, back), 0u);
    EXPECT_EQ(ValuesOf(back), (Values{{"[MAIN]BIG", "2147483647"},
                                      {"[MAIN]LOCK", "8"},  // code 114, set through LOCK2
                                      {"[MAIN]LOCK2", "8"},
                                      {"[MAIN]MODE", "12"},
                                      {"[MAIN]NEG", "-100000"},
                                      {"[MAIN]SPEED", "-3"}}))
        << Diagnostics();
}

TEST_F(SettingsTransfer, RoundTripChangesExactlyTheEditedValue) {
    Start();
    const std::string reference = WriteFile("ref.ref", kReference);
    const std::string first = PathOf("first.ini");
    ASSERT_EQ(ReadSettings(reference, first), 0u);
    ASSERT_EQ(ValuesOf(first), kPrinterValues) << Diagnostics();

    // The technician edits one value.
    std::string text = ReadText(first);
    const std::size_t at = text.find("BAUD= 9600");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "BAUD= 19200");
    std::ofstream(first, std::ios::binary) << text;

    NewlyReceived();
    ASSERT_EQ(WriteSettings(first, reference), 0u);
    // Every value goes back whole (LOCK, 0072, stays out).
    EXPECT_EQ(Hex(NewlyReceived()),
              Hex(Set(17, "0") + Set(16, "5") + Set(100, "19200") + Set(200, "12345") +
                  Set(201, "-100000") + kClosing + kFinal));

    const std::string second = PathOf("second.ini");
    ASSERT_EQ(ReadSettings(reference, second), 0u);
    Values expected = kPrinterValues;
    expected["[MAIN]BAUD"] = "19200";
    EXPECT_EQ(ValuesOf(second), expected) << Diagnostics();
}

TEST_F(SettingsTransfer, UnansweredReadNeverZeroesThePrinterOnTheNextWrite) {
    std::vector<std::string> args = kPrinterParameters;
    args.insert(args.end(), {"--no-answer", "query"});
    Start(args);
    const std::string reference = WriteFile("ref.ref", kReference);
    const std::string settings = PathOf("empty.ini");
    EXPECT_EQ(ReadSettings(reference, settings), LDR_SETTINGS_INCOMPLETE);
    Values empty = kPrinterValues;
    for (auto& [key, value] : empty) {
        value.clear();
    }
    EXPECT_EQ(ValuesOf(settings), empty);

    NewlyReceived();
    EXPECT_EQ(WriteSettings(settings, reference), LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Hex(NewlyReceived()), Hex(kClosing + kFinal));
    EXPECT_NE(stack_.NewLog().find("WriteINI: [MAIN]BAUD is not sent: the settings file holds no "
                                   "value for it"),
              std::string::npos);
}

TEST_F(SettingsTransfer, LateAnswersAreNeverFiledUnderAnotherParameter) {
    // Every answer comes after the read has stopped waiting for it.
    std::vector<std::string> args = kPrinterParameters;
    args.insert(args.end(), {"--answer-delay", "1000"});
    Start(args);
    const std::string reference = WriteFile("ref.ref", kReference);
    const std::string settings = PathOf("late.ini");
    const DWORD result = ReadSettings(reference, settings);
    const Values values = ValuesOf(settings);
    ASSERT_EQ(values.size(), kPrinterValues.size());
    bool anyEmpty = false;
    for (const auto& [key, value] : values) {
        // Empty, or the parameter's own value: never a neighbour's.
        EXPECT_TRUE(value.empty() || value == kPrinterValues.at(key)) << key << " = " << value;
        anyEmpty = anyEmpty || value.empty();
    }
    // Success only when every value came.
    EXPECT_EQ(result, anyEmpty ? LDR_SETTINGS_INCOMPLETE : 0u);
}

TEST_F(SettingsTransfer, SlowParameterIsAskedAgainAndASilentOneIsNamed) {
    std::vector<std::string> args = kPrinterParameters;
    args.insert(args.end(), {"--set", "param_delay.17=500", "--set", "param_silent.100=yes"});
    Start(args);
    const std::string reference = WriteFile("ref.ref", kReference);
    const std::string settings = PathOf("partial.ini");
    EXPECT_EQ(ReadSettings(reference, settings), LDR_SETTINGS_INCOMPLETE) << Diagnostics();
    EXPECT_EQ(Status(),
              u"Printer Setting Read Incomplete: some values were not read (see Carrow.log)");
    // [A]Z (17) answers only to its second query; [MAIN]BAUD (100) never.
    Values expected = kPrinterValues;
    expected["[MAIN]BAUD"] = "";
    EXPECT_EQ(ValuesOf(settings), expected) << Diagnostics();
    EXPECT_EQ(Hex(stack_.Received()),
              Hex(Query(17) + Query(17) + Query(16) + Query(100) + Query(100) + Query(200) +
                  Query(114) + Query(201) + kFinal));
    const std::string log = stack_.NewLog();
    EXPECT_NE(log.find("ReadINI: settings incomplete (0x20000105): no value was read for 1 of 6 "
                       "parameter(s): [MAIN]BAUD."),
              std::string::npos)
        << log;
}

TEST_F(SettingsTransfer, WriteSkipsWhatItCannotSendWholeAndSaysSo) {
    Start();
    const std::string reference =
        WriteFile("ref.ref", "[MAIN]\r\nMODE=00FF\r\nSPARE=TBD\r\nSPEED=0010\r\n");
    const std::string settings =
        WriteFile("set.ini", "[MAIN]\r\nMODE=12\r\nSPARE=1\r\nSPEED=7abc\r\n");
    EXPECT_EQ(WriteSettings(settings, reference), LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(Status(),
              u"Printer Setting Write Incomplete: some values were not sent (see Carrow.log)");
    // Only MODE goes out: no code 0 for SPARE, no 7 for SPEED.
    EXPECT_EQ(Hex(NewlyReceived()), Hex(Set(255, "12") + kClosing + kFinal));
    const std::string log = stack_.NewLog();
    EXPECT_NE(log.find("2 parameter(s) not sent: [MAIN]SPARE, [MAIN]SPEED."), std::string::npos)
        << log;
}

}  // namespace
}  // namespace carrow::e2e
