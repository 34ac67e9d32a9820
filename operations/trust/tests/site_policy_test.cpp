/*
 * Tests LoadSitePolicy on real folders: one in the place of the installed policy and one that the
 * environment may name. Each test writes or spoils files there, loads the policy and asks which
 * types need a signature. A policy that is missing from its folder, unreadable as TOML or open to
 * change by others fails closed: failedClosed holds the reason and each type then needs a
 * signature. Only where neither folder is there to count is nothing required. The tests need root,
 * because the files must belong to root.
 */
#include "qtl/trust/site_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "qtl/testing/signing_keys.h"

namespace qtl::trust {
namespace {

namespace fs = std::filesystem;

// Replaces the whole policy and sets its mode to 0644 whatever the umask is. A case that writes a
// second policy is thus refused for its content and not for its mode.
void WritePolicy(const fs::path& folder, const std::string& text) {
    std::ofstream(folder / "policy.toml") << text;
    fs::permissions(folder / "policy.toml", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
}

// An installed policy folder and a second one that QTL_POLICY_DIR could
// name, both owned by root as the tests run.
class SitePolicyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the policy's owner checks need root (files owned by root)";
        }
        installed_ = scratch_.path() / "etc-qtl";
        other_ = scratch_.path() / "other";
        for (const fs::path& folder : {installed_, other_}) {
            // Makes the folder and its key folder but no policy.toml. A test that writes none has
            // a folder without a policy, which is not the same as having no folder.
            fs::create_directories(folder / "trusted-keys");
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        }
    }

    // Reads the folders as they are at the time of the call, so a test can rewrite the policy and
    // load it again.
    SitePolicy Load(const std::string& environment = {}) const {
        return LoadSitePolicy(PolicyLocations{installed_, environment});
    }

    qtl::testing::ScratchFolder scratch_;
    fs::path installed_;
    fs::path other_;
};

TEST_F(SitePolicyTest, ABuildMachineWithoutPolicyRequiresNothing) {
    // The whole folder has to go: with the folder left and only policy.toml missing, the policy
    // would fail closed.
    fs::remove_all(installed_);
    const SitePolicy policy = Load();
    EXPECT_TRUE(policy.failedClosed.empty());
    EXPECT_FALSE(policy.RequiresSignature("mod"));
}

TEST_F(SitePolicyTest, RequirementsPerTypeAndForAll) {
    WritePolicy(installed_, "require_signature_for = [\"msr\", \"pga\"]\n");
    SitePolicy policy = Load();
    ASSERT_TRUE(policy.failedClosed.empty()) << policy.failedClosed;
    EXPECT_TRUE(policy.RequiresSignature("msr"));
    EXPECT_TRUE(policy.RequiresSignature("pga"));
    EXPECT_FALSE(policy.RequiresSignature("mod"));

    // This text replaces the list of types written above, so the requirement for "mod" can come
    // only from require_signature.
    WritePolicy(installed_, "require_signature = true\n");
    policy = Load();
    EXPECT_TRUE(policy.RequiresSignature("mod"));
}

TEST_F(SitePolicyTest, APolicyFolderTheGroupMayWriteStillHoldsATrustedPolicy) {
    // /etc/qtl as the package leaves it: root's, writable by the group qtl.
    fs::permissions(installed_, fs::perms::group_write | fs::perms::set_gid, fs::perm_options::add);
    // Sets the mode of the file alone, so the folder stays writable by the group. The same
    // permission on policy.toml itself makes the policy fail closed.
    WritePolicy(installed_, "require_signature_for = [\"msr\"]\n");
    const SitePolicy policy = Load();
    EXPECT_TRUE(policy.failedClosed.empty()) << policy.failedClosed;
    // Shows that the policy was really read, because one that failed closed would require a
    // signature for "mod" too.
    EXPECT_FALSE(policy.RequiresSignature("mod"));
    EXPECT_TRUE(policy.RequiresSignature("msr"));
}

TEST_F(SitePolicyTest, KeyFilesAreListedInNameOrder) {
    WritePolicy(installed_, "");
    // Written before a.asc, so that the order of creation differs from the order of names expected
    // below. README lacks the ending of a key file and is left out.
    std::ofstream(installed_ / "trusted-keys" / "b.asc") << "key";
    std::ofstream(installed_ / "trusted-keys" / "a.asc") << "key";
    std::ofstream(installed_ / "trusted-keys" / "README") << "not a key";
    const SitePolicy policy = Load();
    ASSERT_TRUE(policy.failedClosed.empty()) << policy.failedClosed;
    EXPECT_EQ(policy.keyFiles, (std::vector<fs::path>{installed_ / "trusted-keys" / "a.asc",
                                                      installed_ / "trusted-keys" / "b.asc"}));
}

// One way to spoil a policy that was good: spoil gets the installed folder after a valid
// policy.toml was written there, and reasonPart has to appear in failedClosed.
struct ClosedCase {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* reasonPart;
};

class FailClosedTest : public SitePolicyTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(FailClosedTest, WhatCannotBeTrustedRequiresSignaturesForEveryType) {
    // The policy asks for no signatures, so a requirement found below can come only from failing
    // closed.
    WritePolicy(installed_, "require_signature = false\n");
    GetParam().spoil(installed_);
    const SitePolicy policy = Load();
    EXPECT_NE(policy.failedClosed.find(GetParam().reasonPart), std::string::npos)
        << GetParam().what << ": " << policy.failedClosed;
    for (std::string_view type : kPolicyFileTypes) {
        EXPECT_TRUE(policy.RequiresSignature(type)) << type;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, FailClosedTest,
    ::testing::Values(
        ClosedCase{"group-writable policy",
                   [](const fs::path& f) {
                       // Adds to the 0644 that WritePolicy set, which gives 0664; without the add
                       // option the other permissions would be lost.
                       fs::permissions(f / "policy.toml", fs::perms::group_write,
                                       fs::perm_options::add);
                   },
                   "may be written by others"},
        ClosedCase{"policy owned by another user",
                   [](const fs::path& f) {
                       // A failed ASSERT_EQ returns from this lambda only, and the test body goes
                       // on with the policy still owned by root.
                       ASSERT_EQ(::chown((f / "policy.toml").c_str(), 65534, 65534), 0);
                   },
                   "not to root"},
        ClosedCase{"policy is a link",
                   [](const fs::path& f) {
                       // The rename comes first, because a link cannot be created under a name in
                       // use. The real file keeps its owner and mode, so the link is the only
                       // fault.
                       fs::rename(f / "policy.toml", f / "real.toml");
                       fs::create_symlink(f / "real.toml", f / "policy.toml");
                   },
                   "is a link"},
        ClosedCase{"world-writable key folder",
                   [](const fs::path& f) {
                       fs::permissions(f / "trusted-keys", fs::perms::others_write,
                                       fs::perm_options::add);
                   },
                   "may be written by others"},
        ClosedCase{"group-writable key file",
                   [](const fs::path& f) {
                       // The key file has to exist before its mode can be changed, as
                       // fs::permissions throws on a missing path.
                       std::ofstream(f / "trusted-keys" / "k.asc") << "key";
                       fs::permissions(f / "trusted-keys" / "k.asc", fs::perms::group_write,
                                       fs::perm_options::add);
                   },
                   "may be written by others"},
        ClosedCase{"misspelt setting",
                   [](const fs::path& f) { WritePolicy(f, "require_signatures = true\n"); },
                   "unknown setting \"require_signatures\""},
        ClosedCase{"unknown file type",
                   [](const fs::path& f) { WritePolicy(f, "require_signature_for = [\"exe\"]\n"); },
                   "names a file type other than"},
        ClosedCase{"broken TOML",
                   [](const fs::path& f) { WritePolicy(f, "require_signature = \n"); },
                   "policy.toml line 1"},
        ClosedCase{"policy removed from a station",
                   [](const fs::path& f) { fs::remove(f / "policy.toml"); }, "is missing"}));

TEST_F(SitePolicyTest, TheEnvironmentCountsOnlyWhereTheSiteAllowsIt) {
    // The two policies give opposite answers for "mod", so the answer shows which folder was read.
    WritePolicy(other_, "require_signature = false\n");

    WritePolicy(installed_, "require_signature = true\n");
    SitePolicy policy = Load(other_.string());
    EXPECT_EQ(policy.folder, installed_);
    EXPECT_TRUE(policy.RequiresSignature("mod"));
    // An ignored folder is not passed over in silence: the load succeeds with the installed policy
    // and adds one warning.
    ASSERT_EQ(policy.warnings.size(), 1U);
    EXPECT_NE(policy.warnings[0].find("QTL_POLICY_DIR is ignored"), std::string::npos);

    // The installed policy still requires signatures here, but once it allows the environment the
    // other folder's policy takes its place and the two are not merged.
    WritePolicy(installed_, "require_signature = true\nallow_environment = true\n");
    policy = Load(other_.string());
    EXPECT_EQ(policy.folder, other_);
    EXPECT_FALSE(policy.RequiresSignature("mod"));

    // With no installed folder nobody has to give leave, so the environment's folder counts
    // without a warning.
    fs::remove_all(installed_);
    policy = Load(other_.string());
    EXPECT_EQ(policy.folder, other_);
    EXPECT_TRUE(policy.warnings.empty());
}

TEST_F(SitePolicyTest, AnEnvironmentFolderWithoutPolicyRequiresSignatures) {
    // The other folder exists but holds no policy.toml. Naming it is enough to fail closed,
    // whereas a machine with neither folder requires nothing.
    fs::remove_all(installed_);
    const SitePolicy policy = Load(other_.string());
    EXPECT_NE(policy.failedClosed.find("is missing"), std::string::npos);
}

}  // namespace
}  // namespace qtl::trust
