/*
 * Sends entries through RecordOperation and reads them back with journalctl, so the checks see
 * what journald stored and not what was passed in. Each test sends first, then syncs, then
 * searches by MESSAGE_ID; reading before the sync could miss an entry. The fixture skips the tests
 * unless the environment names a journal folder, and JournalEntries relies on that.
 */
#include "qtl/audit/operation_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qtl::audit {
namespace {

// The entries of the private journal that the test runs beside, as JSON
// lines, for one MESSAGE_ID.
std::string JournalEntries(std::string_view messageId) {
    // Not null here, because SetUp has skipped the test when the variable is unset.
    const char* folder = std::getenv("QTL_TEST_JOURNAL_DIR");
    // Error output is merged in, so a failing journalctl shows its reason in the message of the
    // failed check.
    std::string command = std::string("journalctl --directory=") + folder +
                          " --output=json MESSAGE_ID=" + std::string(messageId) + " 2>&1";
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    // A JSON line longer than the buffer arrives in several reads and is joined again by the
    // append. If popen fails, the result is empty text.
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return text;
}

class OperationJournalTest : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (std::getenv("QTL_TEST_JOURNAL_DIR") == nullptr) {
            GTEST_SKIP() << "needs a journal of its own: run it through "
                            "tests/support/with_private_journal.sh (as root)";
        }
    }
};

TEST_F(OperationJournalTest, ADownloadIsOneEntryWithItsFields) {
    OperationEntry entry;
    entry.kind = OperationKind::kDownload;
    // The line break followed by "FAKE=1" looks like a second field, which it would become if
    // values were split at line ends.
    entry.printer = "Talvik QTL7300\nFAKE=1";
    entry.node = "/dev/ttyUSB0";
    entry.file = "/srv/fw/QTLFW210.MOD";
    entry.sha256 = std::string(64, 'a');
    entry.signature = "signed by Site Signer <signer@example.com> (ABCD)";
    entry.signer = "ABCD";
    entry.verdict = "verified";
    entry.user = "tech1";
    ASSERT_EQ(RecordOperation(entry), AuditSink::kJournal);
    // journald writes asynchronously; sync before reading it back.
    ASSERT_EQ(std::system("journalctl --sync"), 0);
    // The JSON output writes the line break as a backslash and an n, hence the doubled backslash
    // in the expected printer text. The result code was never set, so its default 0 is expected as
    // eight zero digits.
    const std::string json = JournalEntries(MessageIdOf(OperationKind::kDownload));
    for (const char* field :
         {"\"QTL_PRINTER\":\"Talvik QTL7300\\nFAKE=1\"", "\"QTL_NODE\":\"/dev/ttyUSB0\"",
          "\"QTL_FILE\":\"/srv/fw/QTLFW210.MOD\"", "\"QTL_SIGNER\":\"ABCD\"",
          "\"QTL_VERDICT\":\"verified\"", "\"QTL_USER\":\"tech1\"",
          "\"QTL_RESULT_CODE\":\"0x00000000\"", "\"QTL_OPERATION\":\"download\""}) {
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
    }
    // The printer's line break did not make a field of its own.
    EXPECT_EQ(json.find("\"FAKE\""), std::string::npos) << json;
}

TEST_F(OperationJournalTest, EachKindHasItsOwnMessageId) {
    for (const OperationKind kind :
         {OperationKind::kVersion, OperationKind::kSettingsRead, OperationKind::kSettingsWrite}) {
        OperationEntry entry;
        entry.kind = kind;
        entry.printer = "Talvik";
        entry.verdict = "failed";
        // Any code other than 0 gives PRIORITY 4, which is checked below together with the
        // hexadecimal form.
        entry.resultCode = 0x20000003;
        ASSERT_EQ(RecordOperation(entry), AuditSink::kJournal);
    }
    // One sync is enough for the three entries, since all are sent before the first is read.
    ASSERT_EQ(std::system("journalctl --sync"), 0);
    for (const OperationKind kind :
         {OperationKind::kVersion, OperationKind::kSettingsRead, OperationKind::kSettingsWrite}) {
        const std::string json = JournalEntries(MessageIdOf(kind));
        EXPECT_NE(json.find("\"QTL_RESULT_CODE\":\"0x20000003\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"PRIORITY\":\"4\""), std::string::npos) << json;
    }
}

}  // namespace
}  // namespace qtl::audit
