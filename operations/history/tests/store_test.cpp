// The store keeps every record whole, in start order, for every writer.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "qtl/history/record.h"
#include "qtl/testing/file_text.h"
#include "qtl/testing/full_disk.h"
#include "store_fixture.h"

namespace history {
namespace {

using StoreTest = StoreFolder;

// Three records go in as middle, latest, earliest by start time, so a listing that merely reversed
// the order of adding would fail here.
TEST_F(StoreTest, KeepsEveryFieldInItsOrderAndListsNewestFirst) {
    Result<Store> store = Store::Open(folder_);
    ASSERT_TRUE(store) << store.message();
    // The quote, the non-ASCII letter and the line break must survive being stored and read back;
    // the start time is in milliseconds since the epoch and reads back below as
    // 2023-11-14T22:13:20Z.
    Record record = Sample("Talvik \"Ü\"\nLine", 1700000000000);
    record.filePath = "a.MOD";
    record.fileSize = 3;
    record.fileSha256 = "ba7816bf";
    record.signature = "good";
    // An identifier with empty text is listed under its key as null, while a set that was not
    // given at all, as identifiersAfter here, is null as a whole.
    record.identifiersBefore = Identifiers{{"mod", "FW 1.0"}, {"frm", ""}};
    record.verdict = "completed";
    // The result is listed twice, as a number and as lower-case hex text without padding, "0x6ba".
    record.result = 0x6ba;
    record.exitStatus = 1;
    record.timeScale = 0.02;
    record.user = "someone else";  // the store names the writer, whatever it is told
    ASSERT_TRUE(store->Add(record));
    ASSERT_TRUE(store->Add(Sample("later", 1700000005000)));
    ASSERT_TRUE(store->Add(Sample("earliest", 1600000000000)));

    const auto records = Listed(*store);
    // This stops the test on a wrong count, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["printer"], "later");
    EXPECT_EQ(records[1]["printer"], record.printer);
    EXPECT_EQ(records[2]["printer"], "earliest");

    // An ordered_json keeps keys in the order they were written, which gives the key comparison
    // its meaning; the plain json type would sort them by name.
    const nlohmann::ordered_json& full = records[1];
    std::vector<std::string> keys;
    for (const auto& [key, value] : full.items()) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {"operation",
                                               "printer",
                                               "port",
                                               "device",
                                               "file",
                                               "reference_file",
                                               "identifiers_before",
                                               "identifiers_after",
                                               "verdict",
                                               "result",
                                               "result_hex",
                                               "success",
                                               "exit_status",
                                               "error",
                                               "started",
                                               "finished",
                                               "elapsed_ms",
                                               "time_scale",
                                               "user",
                                               "host",
                                               "log"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(full["file"]["size"], 3);
    EXPECT_EQ(full["file"]["sha256"], "ba7816bf");
    EXPECT_EQ(full["file"]["signature"], "good");
    EXPECT_TRUE(full["file"]["signer"].is_null());
    EXPECT_EQ(full["file"]["signature_forced"], false);
    EXPECT_EQ(full["identifiers_before"]["mod"], "FW 1.0");
    EXPECT_TRUE(full["identifiers_before"]["frm"].is_null());
    EXPECT_TRUE(full["identifiers_after"].is_null());
    EXPECT_EQ(full["result_hex"], "0x6ba");
    EXPECT_EQ(full["success"], false);
    EXPECT_EQ(full["started"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(full["time_scale"], 0.02);
    EXPECT_EQ(full["user"], UserName());
    EXPECT_TRUE(full["log"].is_null());
}

// Listing with a user name filters on the writer's name that the store recorded itself, and a name
// without records gives an empty list rather than an error.
TEST_F(StoreTest, ListsOneUsersRecordsAlone) {
    Result<Store> store = Store::Open(folder_);
    ASSERT_TRUE(store) << store.message();
    ASSERT_TRUE(store->Add(Sample("mine", 1)));
    EXPECT_EQ(Listed(*store, UserName()).size(), 1u);
    EXPECT_TRUE(Listed(*store, "nobody-of-this-name").empty());
}

TEST_F(StoreTest, EightWriterProcessesLoseNoRecord) {
    constexpr int kWriters = 8;
    constexpr int kEach = 40;
    // The store is made by the writers themselves, all at once.
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through stderr and its exit status, since a failed expectation would
        // be noted only in its own copy of the test's memory. It leaves by _exit so that it does
        // not return into the test runner and run the rest of the tests a second time.
        if (pid == 0) {
            Result<Store> store = Store::Open(folder_);
            int failures = 0;
            if (!store) {
                std::fprintf(stderr, "writer %d: %s\n", writer, store.message().c_str());
                ++failures;
            }
            // When opening failed the loop is skipped, and the failure counted above still makes
            // the exit status 1.
            for (int i = 0; store && i < kEach; ++i) {
                // Names differ between writers but start times do not: record 0 of all eight
                // writers starts at 1700000000000, so records with equal start times must not
                // replace one another.
                Record record = Sample("w" + std::to_string(writer) + "-" + std::to_string(i),
                                       1700000000000 + i);
                const Result<AddOutcome> added = store->Add(record);
                if (!added) {
                    std::fprintf(stderr, "writer %d: %s\n", writer, added.message().c_str());
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    // Reading starts only after the writers have ended, and a child killed by a signal counts as a
    // failure as well as a non-zero exit.
    for (const pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    // The parent has not opened the store before, so what it lists can come only from what the
    // writers left on disk.
    Result<Store> store = Store::OpenToRead(folder_);
    ASSERT_TRUE(store) << store.message();
    // The set counts distinct names, so a repeated record cannot make up for a lost one: 8 * 40 =
    // 320 are expected.
    std::set<std::string> printers;
    for (const auto& record : Listed(*store)) {
        printers.insert(record["printer"].get<std::string>());
    }
    EXPECT_EQ(printers.size(), static_cast<std::size_t>(kWriters * kEach));
}

// Eight records start at 0, 1000 and so on to 7000 ms. With a bound of 5, p0 to p2 are dropped and
// p7 down to p3 remain.
TEST_F(StoreTest, KeepsTheNewestRecordsWithinItsBound) {
    StoreOptions options;
    options.keptRecords = 5;
    Result<Store> store = Store::Open(folder_, options);
    ASSERT_TRUE(store) << store.message();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(store->Add(Sample("p" + std::to_string(i), 1000 * i)));
    }
    const auto records = Listed(*store);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.front()["printer"], "p7");
    EXPECT_EQ(records.back()["printer"], "p3");
}

TEST_F(StoreTest, KeepsTheNewestLogsAndRemovesNothingElse) {
    StoreOptions options;
    options.keptLogs = 3;
    Result<Store> store = Store::Open(folder_, options);
    ASSERT_TRUE(store) << store.message();
    const std::string source = (folder_ / "Carrow.log").string();
    std::ofstream(source) << "log text";
    // What lies in the log folder without a record naming it stays, and so
    // does a file that a kept log's name was made to point at.
    std::filesystem::create_directories(folder_ / "logs");
    // The name has the form of the store's own log names and an older date than theirs, so a
    // cleanup that went by name or age would remove this file first.
    std::ofstream(folder_ / "logs" / "20000101T000000.000Z-download.log") << "not ours";
    const std::filesystem::path victim = folder_ / "victim";
    std::ofstream(victim) << "of value";

    std::vector<std::string> logs;
    for (int i = 0; i < 6; ++i) {
        // The same source is passed six times and logs 3 to 5 must still hold its text, so Add has
        // to leave the source in place. Starts one second apart give each log its own name.
        ASSERT_TRUE(store->Add(Sample("p", 1700000000000 + 1000 * i), source));
        const auto newest = Listed(*store).front();
        logs.push_back(newest["log"].get<std::string>());
        // The swap happens while only one log exists. With three kept, log 0 becomes surplus at
        // the fourth Add, by which time its name is a link.
        if (i == 0) {
            EXPECT_EQ(logs[0], "logs/20231114T221320.000Z-download.log");
            std::filesystem::remove(folder_ / logs[0]);
            std::filesystem::create_symlink(victim, folder_ / logs[0]);
        }
    }
    // is_symlink looks at the link itself, so this proves that the link remains; the victim's text
    // is checked separately at the end.
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / logs[0])) << "a link is not ours to delete";
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(std::filesystem::exists(folder_ / logs[i])) << logs[i];
    }
    // Six logs less the three kept leaves 3, 4 and 5.
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(qtl::testing::ReadFileText((folder_ / logs[i]).string()), "log text");
    }
    EXPECT_EQ(qtl::testing::ReadFileText(
                  (folder_ / "logs" / "20000101T000000.000Z-download.log").string()),
              "not ours");
    EXPECT_EQ(qtl::testing::ReadFileText(victim.string()), "of value");
}

TEST(StoreFullDisk, AFailedRecordLeavesEveryEarlierOne) {
    qtl::testing::SmallDisk disk(512);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    Result<Store> store = Store::Open(disk.Path());
    ASSERT_TRUE(store) << store.message();
    const std::string source = disk.Path() + "/Carrow.log";
    // The temporary stream closes at the end of the statement, so the text is on the disk before
    // the first Add reads it.
    std::ofstream(source) << std::string(3000, 'l');
    std::size_t added = 0;
    std::string problem;
    // Long records fill the disk within a few hundred.
    for (int i = 0; i < 100000 && problem.empty(); ++i) {
        Record record = Sample("p" + std::to_string(i), 1700000000000 + i);
        record.error = std::string(2000, 'e');
        // Every second record brings a log, so space is taken both by records alone and by records
        // with a log file.
        const Result<AddOutcome> outcome = store->Add(record, i % 2 == 0 ? source : "");
        if (outcome) {
            ++added;
        } else {
            problem = outcome.message();
        }
    }
    ASSERT_FALSE(problem.empty()) << "the disk never filled";
    EXPECT_NE(problem.find("full"), std::string::npos) << problem;
    // Besides showing that something was stored, this keeps the unsigned added - 1 below from
    // wrapping around.
    ASSERT_GT(added, 0u);
    // The store opens and lists every record added before, by a new reader too.
    Result<Store> again = Store::Open(disk.Path());
    ASSERT_TRUE(again) << again.message();
    const auto records = Listed(*again);
    // The count must match exactly: one fewer means an earlier record was lost, one more that the
    // failed one was left behind.
    ASSERT_EQ(records.size(), added);
    // The loop stops at the first failure, so the stored names run from p0 without a gap; after
    // 100 successes the newest is p99.
    EXPECT_EQ(records.front()["printer"], "p" + std::to_string(added - 1));
}

}  // namespace
}  // namespace history
