/*
 * Tests the private copy of a download, and then CheckFileTrust as a whole, from finding the
 * policy through checking the signature to the decision. The fixture builds a policy folder with
 * trusted keys and a firmware file in a scratch folder; a test signs the file or leaves it
 * unsigned, then passes its path and its bytes together. The fixture's tests are skipped without
 * root, while the PrivateCopy tests run as any user.
 */
#include "qtl/trust/file_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "qtl/testing/signing_keys.h"

namespace qtl::trust {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no error, so compare the result with
// known bytes.
std::vector<char> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PrivateCopyTest, HoldsTheBytesWhereOnlyThisUserMayLookAndGoesAway) {
    // The NUL and the 0xff byte would show up a copy that treats the content as text.
    const std::vector<char> bytes{'$', 'M', 'O', 'D', '$', '\0', '\xff'};
    std::string why;
    // Declared outside the block, so that the path is still known once the copy is destroyed.
    fs::path folder;
    {
        std::unique_ptr<PrivateCopy> copy = PrivateCopy::Make(bytes, "QTLFW210.MOD", why);
        ASSERT_NE(copy, nullptr) << why;
        EXPECT_EQ(copy->path().filename(), "QTLFW210.MOD");
        EXPECT_EQ(Bytes(copy->path()), bytes);
        folder = copy->path().parent_path();
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions: 0700 lets only
        // the owner enter the folder.
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        ASSERT_EQ(::stat(copy->path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U);
    }
    // The copy was destroyed at the end of the block, and its folder has to go with it.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(PrivateCopyTest, ANameWithAFolderPartStaysInsideThePrivateFolder) {
    std::string why;
    std::unique_ptr<PrivateCopy> copy = PrivateCopy::Make({}, "../../etc/passwd", why);
    ASSERT_NE(copy, nullptr) << why;
    // The name is replaced as a whole: the result is not "passwd", the last part of the path
    // given.
    EXPECT_EQ(copy->path().filename(), "download");
}

// A station whose policy (in a folder named by QTL_POLICY_DIR, there being
// no installed one) requires signatures for firmware only.
class CheckFileTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test sees a half-built
        // policy.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the policy's owner checks need root (files owned by root)";
        }
        const fs::path policy = scratch_.path() / "policy";
        fs::create_directories(policy / "trusted-keys");
        // Replaces the mode the umask left with 0755: others may read the folder but not write to
        // it.
        fs::permissions(policy, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        std::ofstream(policy / "policy.toml") << "require_signature_for = [\"mod\"]\n";
        fs::permissions(policy / "policy.toml",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        for (const fs::path& key : keys_.trustedKeyFiles) {
            fs::copy_file(key, policy / "trusted-keys" / key.filename());
        }
        // The first path is never created, so the folder given as the environment's is the one
        // that counts.
        locations_ = PolicyLocations{scratch_.path() / "no-etc-qtl", policy.string()};
        file_ = scratch_.path() / "QTLFW210.MOD";
        std::ofstream(file_) << "$MOD$QTL7300 FW 2.10 QTLFW210.MOD";
    }

    const qtl::testing::TestKeys& keys_ = qtl::testing::TestKeys::Get();
    qtl::testing::ScratchFolder scratch_;
    PolicyLocations locations_;
    fs::path file_;
};

TEST_F(CheckFileTrustTest, ARequiredSignatureRefusesAnUnsignedFileEvenWhenForced) {
    // The fourth argument is the force flag; it must not get an unsigned file past the
    // requirement.
    const FileTrust trust = CheckFileTrust(file_, Bytes(file_), "mod", true, locations_);
    EXPECT_TRUE(trust.required);
    EXPECT_EQ(trust.signature.state, SignatureState::kUnsigned);
    EXPECT_FALSE(trust.decision.allowed);
}

TEST_F(CheckFileTrustTest, AGoodSignatureByAnInstalledKeyLetsTheFileThrough) {
    // The signature lies beside the file under its full name plus ".asc", where CheckFileTrust
    // finds it without being told.
    keys_.Sign(qtl::testing::kTrusted, file_, file_.string() + ".asc", true);
    const FileTrust trust = CheckFileTrust(file_, Bytes(file_), "mod", false, locations_);
    EXPECT_TRUE(trust.decision.allowed) << trust.decision.message;
    EXPECT_EQ(trust.signature.signer.fingerprint, keys_.trustedFingerprint);
}

TEST_F(CheckFileTrustTest, ATypeThatNeedsNoSignatureGoesAheadUnsigned) {
    // The type comes from the argument and not from the file's name: the same QTLFW210.MOD passes
    // as "fnt", since the policy lists only "mod".
    const FileTrust trust = CheckFileTrust(file_, Bytes(file_), "fnt", false, locations_);
    EXPECT_FALSE(trust.required);
    EXPECT_TRUE(trust.decision.allowed);
    EXPECT_EQ(trust.signature.Text(), "unsigned");
}

}  // namespace
}  // namespace qtl::trust
