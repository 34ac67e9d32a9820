// carrow download of signed and unsigned files under the site's policy,
// against the virtual printer: a good signature lets the file through and
// names its signer; whatever the policy refuses reaches the printer with no
// byte at all, each refusal with its own reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/testing/signing_keys.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

namespace fs = std::filesystem;
using qtl::testing::TestKeys;

// Downloads run through carrow with a policy folder built for the test, and the results are read
// from its exit status, messages, JSON, history and journal. A test first writes the policy with
// Policy, then puts a signature or a signed checksum list beside the firmware, and then calls
// Download, which passes the folder in QTL_POLICY_DIR. The bytes the virtual printer received tell
// whether a refusal came early enough. Tests that loop over cases share one stack, so they remove
// signatures and restore the firmware between cases.
const std::string kExamples = EXAMPLES_DIR;

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Reads in binary mode, since the bytes are compared with printer traffic and written back to
// restore the firmware.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds one line in the form of sha256sum's own lists: the digest, two spaces, the name. The name
// is separate from the file that is hashed, so a test can write a list with a right digest under a
// wrong name. If sha256sum gives no output, the digest part stays empty.
std::string Sha256Line(const fs::path& file, const std::string& name) {
    std::string digest;
    FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
    char buffer[128];
    if (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        // A SHA-256 digest is 64 hexadecimal digits at the start of the line. A long path may be
        // cut off by the buffer, but that part is not used.
        digest.assign(buffer, 64);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return digest + "  " + name + "\n";
}

// A station with one virtual printer and a policy folder that QTL_POLICY_DIR
// names (there is no installed policy on a build machine).
class SignedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on a
        // root-owned policy folder.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the policy must belong to root: run the tests as root";
        }
        if (fs::exists("/etc/qtl")) {
            GTEST_SKIP() << "a policy is installed in /etc/qtl, which QTL_POLICY_DIR cannot "
                            "replace; run these tests on a machine without the package";
        }
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter("Talvik Line 1")) << stack_.Error();
        policy_ = fs::path(stack_.Folder()) / "policy";
        fs::create_directories(policy_ / "trusted-keys");
        // Sets mode 0755 explicitly, so that the umask of the test run cannot decide who may write
        // the folder. A policy open to writing by others is refused, as a later test shows.
        fs::permissions(policy_, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        // Just the trusted key files go into the policy; signatures by the stranger's key must
        // therefore fail as untrusted.
        for (const fs::path& key : keys_.trustedKeyFiles) {
            fs::copy_file(key, policy_ / "trusted-keys" / key.filename());
        }
        firmware_ = fs::path(stack_.WorkFolder()) / "QTLFW200.MOD";
        fs::copy_file(kExamples + "/QTLFW200.MOD", firmware_);
    }

    // Replaces the whole policy and sets mode 0644 whatever the umask. A test that wants looser
    // permissions has to change them after this call.
    void Policy(const std::string& text) const {
        std::ofstream(policy_ / "policy.toml", std::ios::trunc) << text;
        fs::permissions(policy_ / "policy.toml", fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read |
                                                     fs::perms::others_read);
    }

    // Signs the firmware as it is at this moment and writes the result beside it, under the
    // firmware's name plus the suffix. The suffix also picks the format flag, true for ".asc".
    // With signedMessage the output is a signed message in place of a detached signature.
    void Sign(const char* who, const std::string& suffix, bool signedMessage = false) const {
        keys_.Sign(who, firmware_, firmware_.string() + suffix, suffix == ".asc", signedMessage);
    }

    // Flips the lowest bit of the middle byte, so 0x41 would become 0x40. The length stays the
    // same, and a check of the size alone would not notice the change. It has to follow Sign, or
    // the signature would cover the changed bytes.
    void ChangeOneByte() const {
        std::string bytes = FileText(firmware_);
        bytes[bytes.size() / 2] ^= 0x01;
        std::ofstream(firmware_, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The firmware is named without its folder, and extra arguments follow it on the command line.
    // Runs that do not go through here, such as history, get no policy folder.
    CliResult Download(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"download", "QTLFW200.MOD"};
        args.insert(args.end(), extra.begin(), extra.end());
        return stack_.Run(args, {"QTL_POLICY_DIR=" + policy_.string()});
    }

    const TestKeys& keys_ = TestKeys::Get();
    CliStack stack_;
    fs::path policy_;
    fs::path firmware_;
};

TEST_F(SignedFiles, GoodSignaturesLetTheFileThroughAndNameTheSigner) {
    Policy("require_signature = true\n");
    const std::string signer =
        "signed by Site Signer <signer@example.com> (" + keys_.trustedFingerprint + ")";
    for (const std::string suffix : {".sig", ".asc"}) {
        SCOPED_TRACE(suffix);
        Sign(qtl::testing::kTrusted, suffix);
        const CliResult result = Download({"--json"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::string error;
        const std::optional<JsonValue> json = ReadJson(result.out, &error);
        ASSERT_TRUE(json.has_value()) << error << result.out;
        EXPECT_EQ(json->Find("signature")->text, signer);
        EXPECT_EQ(json->Find("signer")->text, keys_.trustedFingerprint);
        // Without this, the ".asc" pass would still find the ".sig" file and could succeed without
        // reading the armored signature.
        fs::remove(firmware_.string() + suffix);
    }
    // The first 64 bytes are enough to show that the file went out.
    EXPECT_TRUE(Contains(stack_.Printer().Received(), FileText(firmware_).substr(0, 64)));
    // The history keeps the signer beside the file's digest.
    const CliResult history = stack_.Run({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(Contains(history.out, "\"signer\":\"" + keys_.trustedFingerprint + "\""))
        << history.out;
    // The history must repeat the very text that the download reported, name and fingerprint
    // included.
    EXPECT_TRUE(Contains(history.out, "\"signature\":\"" + signer + "\"")) << history.out;
}

TEST_F(SignedFiles, AGoodSignedChecksumListProvesTheFile) {
    Policy("require_signature = true\n");
    const fs::path sums = firmware_.parent_path() / "SHA256SUMS";
    std::ofstream(sums) << Sha256Line(firmware_, "QTLFW200.MOD");
    // The list is signed, not the firmware, which has no signature file of its own here. The proof
    // runs from the signature to the list and from the digest in the list to the file.
    keys_.Sign(qtl::testing::kTrusted, sums, sums.string() + ".sig", false);
    const CliResult result = Download();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, "Signature: signed by Site Signer"));
}

TEST_F(SignedFiles, WhatThePolicyRefusesNeverReachesThePrinter) {
    // The rule names the type in lower case while the file ends in ".MOD"; the unsigned case shows
    // that it applies all the same.
    Policy("require_signature_for = [\"mod\"]\n");
    struct Case {
        const char* what;
        // Runs inside the loop, not when the table is built, so a case finds just the files that
        // it has prepared itself.
        std::function<void()> prepare;
        const char* said;
    };
    const fs::path sums = firmware_.parent_path() / "SHA256SUMS";
    const Case cases[] = {
        {"unsigned", [] {}, "Refused: unsigned"},
        {"one changed byte",
         [&] {
             Sign(qtl::testing::kTrusted, ".sig");
             ChangeOneByte();
         },
         "the file or the signature was changed"},
        {"untrusted key", [&] { Sign(qtl::testing::kStranger, ".sig"); },
         "a key the site does not trust"},
        {"expired key", [&] { Sign(qtl::testing::kExpired, ".sig"); }, "expired key"},
        {"revoked key", [&] { Sign(qtl::testing::kRevoked, ".sig"); }, "revoked key"},
        {"signed message", [&] { Sign(qtl::testing::kTrusted, ".sig", true); },
         "is a signed message, not a detached signature"},
        {"checksum list without the file",
         [&] {
             // The digest is right and the list is properly signed; the name alone is wrong, so
             // this case fails for that reason.
             std::ofstream(sums) << Sha256Line(firmware_, "OTHER.MOD");
             keys_.Sign(qtl::testing::kTrusted, sums, sums.string() + ".sig", false);
         },
         "does not name QTLFW200.MOD"},
    };
    // Kept because one case changes the firmware; the end of the loop writes these bytes back.
    const std::string original = FileText(firmware_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Where a signature is required, --force must not help: both passes expect the same status
        // and the same reason.
        for (const bool force : {false, true}) {
            const CliResult result =
                Download(force ? std::vector<std::string>{"--force"} : std::vector<std::string>{});
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
            EXPECT_TRUE(Contains(result.err, "Nothing was sent to the printer")) << result.err;
        }
        EXPECT_EQ(stack_.Printer().Received(), "");
        // Leftovers would mix the cases: a good list or an old signature could change the reason
        // that the next case is given. Removing a file that does not exist is no error.
        for (const char* leftover : {".sig", ".asc"}) {
            fs::remove(firmware_.string() + leftover);
        }
        fs::remove(sums);
        fs::remove(sums.string() + ".sig");
        std::ofstream(firmware_, std::ios::binary | std::ios::trunc) << original;
    }
}

TEST_F(SignedFiles, WithoutARequirementAnUnsignedFileGoesAheadButABadSignatureNeedsForce) {
    Policy("require_signature = false\n");
    // The dry run shows the verdict on the unsigned file without a real download, so it adds no
    // forced entry to the count at the end.
    CliResult result = Download({"--dry-run"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, "Signature: unsigned"));

    // A bad signature is evidence of a changed file: refused, unless forced.
    struct Bad {
        const char* what;
        std::function<void()> prepare;
        const char* said;
    };
    const std::string original = FileText(firmware_);
    const Bad cases[] = {
        {"one changed byte",
         [&] {
             Sign(qtl::testing::kTrusted, ".sig");
             ChangeOneByte();
         },
         "the file or the signature was changed"},
        {"signed message", [&] { Sign(qtl::testing::kTrusted, ".sig", true); },
         "is a signed message"},
        {"untrusted key", [&] { Sign(qtl::testing::kStranger, ".sig"); },
         "a key the site does not trust"},
        {"expired key", [&] { Sign(qtl::testing::kExpired, ".sig"); }, "expired key"},
        {"revoked key", [&] { Sign(qtl::testing::kRevoked, ".sig"); }, "revoked key"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Earlier cases have already sent forced downloads, so the printer's record is not empty
        // here. The size before and after tells whether this case sent anything.
        const std::size_t before = stack_.Printer().Received().size();
        result = Download();
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
        EXPECT_EQ(stack_.Printer().Received().size(), before);

        // The same file and signature as in the refused run, now with --force: the download
        // succeeds and the JSON marks it as forced.
        result = Download({"--force", "--json"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::string error;
        const std::optional<JsonValue> json = ReadJson(result.out, &error);
        ASSERT_TRUE(json.has_value()) << error << result.out;
        EXPECT_TRUE(json->Find("signature_forced")->boolean);
        EXPECT_GT(stack_.Printer().Received().size(), before);
        // The next case signs again from the original bytes; a firmware left changed would
        // otherwise be signed as it stands and give a good signature.
        fs::remove(firmware_.string() + ".sig");
        std::ofstream(firmware_, std::ios::binary | std::ios::trunc) << original;
    }
    // The history records each forced download as such.
    const CliResult history = stack_.Run({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    std::size_t forced = 0;
    // Counts the matches by searching on from one character past the start of the last one. The
    // loop ends when find returns npos.
    for (std::size_t at = 0;
         (at = history.out.find("\"signature_forced\":true", at)) != std::string::npos; ++at) {
        ++forced;
    }
    // Five cases were forced, so five entries must carry the mark. The refused runs before them
    // must not add to the number.
    EXPECT_EQ(forced, std::size(cases)) << history.out;
}

TEST_F(SignedFiles, APolicyOthersMayWriteRequiresSignaturesAndSaysWhy) {
    Policy("require_signature = false\n");
    // Adds the group's write bit to the 0644 that Policy has set, which gives 0664.
    fs::permissions(policy_ / "policy.toml", fs::perms::group_write, fs::perm_options::add);
    // The policy's own text asks for no signature and --force is given, yet the unsigned file is
    // refused: a policy file that others may write counts as stricter, not looser.
    const CliResult result = Download({"--force"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "may be written by others than its owner")) << result.err;
    EXPECT_TRUE(Contains(result.err, "policy is not trusted")) << result.err;
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(SignedFiles, ABatchWithOneRefusedFileTouchesNoPrinter) {
    Policy("require_signature_for = [\"mod\"]\n");
    Sign(qtl::testing::kTrusted, ".sig");
    // The copy has the same content, but no signature lies beside its name. The first step is thus
    // acceptable and the second is not.
    fs::copy_file(firmware_, firmware_.parent_path() / "UNSIGNED.MOD");
    WriteFile(stack_.WorkFolder() + "/plan.toml",
              "printers = [\"Talvik Line 1\"]\n"
              "[[steps]]\ndownload = \"QTLFW200.MOD\"\n"
              "[[steps]]\ndownload = \"UNSIGNED.MOD\"\n");
    const CliResult run =
        stack_.Run({"batch", "plan.toml"}, {"QTL_POLICY_DIR=" + policy_.string()});
    // The plan fails as a whole with status 2, where a single refused download ends with 1.
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "plan.toml:4: cannot download")) << run.err;
    EXPECT_TRUE(Contains(run.err, "UNSIGNED.MOD: Refused: unsigned")) << run.err;
    EXPECT_TRUE(Contains(run.err, "no printer was touched")) << run.err;
    // The good first step must not have run either, so the files of the plan have to be checked
    // before the first download starts.
    EXPECT_EQ(stack_.Printer().Received(), "");
}

// Run beside a journal of its own (tests/support/with_private_journal.sh):
// the download's outcome is one entry with the file, its digest and signer.
TEST_F(SignedFiles, EachDownloadLeavesAJournalEntryWithItsSigner) {
    // The variable names the journal folder to read. Where it is not set the test is skipped, so
    // an ordinary run does not depend on the machine's journal.
    const char* journal = std::getenv("QTL_TEST_JOURNAL_DIR");
    if (journal == nullptr) {
        GTEST_SKIP() << "needs a journal of its own: see tests/support/with_private_journal.sh";
    }
    Policy("require_signature = true\n");
    Sign(qtl::testing::kTrusted, ".sig");
    const CliResult result = Download();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Journal entries are written asynchronously; the sync makes sure that the download's entry is
    // on disk before it is read.
    ASSERT_EQ(std::system("journalctl --sync"), 0);
    std::string entries;
    // The folder and the message ID narrow the output to one kind of entry in the private journal.
    // With --output=json an entry is one line of text.
    FILE* pipe = ::popen((std::string("journalctl --directory=") + journal +
                          " --output=json MESSAGE_ID=48548321b94d43169f32db2345c2367a")
                             .c_str(),
                         "r");
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        // A line longer than the buffer arrives in pieces; appending them joins it again, so the
        // searches below cannot miss a field cut in two.
        entries += buffer;
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    EXPECT_TRUE(Contains(entries, "\"QTL_SIGNER\":\"" + keys_.trustedFingerprint + "\""))
        << entries;
    EXPECT_TRUE(Contains(entries, "\"QTL_FILE\":\"QTLFW200.MOD\"")) << entries;
    EXPECT_TRUE(Contains(entries, "\"QTL_VERDICT\":\"verified\"")) << entries;
    // Checks just that a digest field is present, not its value.
    EXPECT_TRUE(Contains(entries, "\"QTL_SHA256\":\"")) << entries;
}

}  // namespace
}  // namespace carrow_cli::testing
