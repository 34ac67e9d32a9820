// carrow against a printer whose port another program holds: the command
// fails at once with the port in use, names the holder and never asks to
// switch the printer off and on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/port_lock.h"
#include "qtl/testing/claim_holding_client.h"
#include "qtl/testing/node_holder.h"
#include "qtl/text.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::ReadJson;

const std::string kPrinter = "Talvik Line 1";

using qtl::testing::NodeHolder;

class CarrowPortInUse : public ::testing::Test {
  protected:
    void SetUp() override {
        lockDir_ = stack_.Folder() + "/locks";
        ASSERT_EQ(::mkdir(lockDir_.c_str(), 0700), 0);
        ::setenv("QTL_LOCK_DIR", lockDir_.c_str(), 1);
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter(kPrinter)) << stack_.Error();
    }
    void TearDown() override { ::unsetenv("QTL_LOCK_DIR"); }

    void ExpectRefusedNaming(pid_t holder) {
        const CliResult result = stack_.Run({"version", "--json"});
        EXPECT_EQ(result.status, 1);
        const std::string named = "the printer's port is in use by ";
        const std::string pid = "(pid " + std::to_string(holder) + "): close it and try again";
        EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(pid), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("off and on"), std::string::npos) << result.err;
        std::string error;
        const auto value = ReadJson(result.out, &error);
        ASSERT_TRUE(value.has_value()) << error;
        EXPECT_EQ(value->Find("result")->number, ERROR_SHARING_VIOLATION);
        ASSERT_NE(value->Find("port_holder"), nullptr);
        EXPECT_NE(value->Find("port_holder")->text.find(std::to_string(holder)), std::string::npos);
    }

    CliStack stack_;
    std::string lockDir_;
};

TEST_F(CarrowPortInUse, AnFlockOnTheNodeIsNamedWithItsPid) {
    NodeHolder holder(stack_.Printer().LinkPath());
    ExpectRefusedNaming(holder.pid());
}

TEST_F(CarrowPortInUse, ALiveLockFileIsNamedAndAStaleOneRemoved) {
    const std::string lockFile = qtl::portlock::LockFilePath(stack_.Printer().LinkPath());
    {
        NodeHolder holder("");
        std::ofstream(lockFile) << "      " << holder.pid() << "\n";
        ExpectRefusedNaming(holder.pid());
    }
    // The holder has gone: its lock file is stale and the command works.
    const CliResult result = stack_.Run({"version"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The monitor gives its own lock back when the port closes.
    for (int i = 0;
         i < 100 && qtl::portlock::ReadLockFile(lockFile).state != qtl::portlock::LockState::kNone;
         ++i) {
        ::usleep(50 * 1000);
    }
    EXPECT_EQ(qtl::portlock::ReadLockFile(lockFile).state, qtl::portlock::LockState::kNone);
}

// Another client of the port monitor (here the test itself) holds the claim
// of the printer's port: carrow's claim times out, and it names that program
// instead of blaming the printer.
TEST_F(CarrowPortInUse, AClaimHeldByAnotherClientNamesThatProgram) {
    qtl::testing::ClaimHoldingClient other(stack_.Folder() + "/run/tvqtllm",
                                           qtl::Utf8ToUtf16(kPrinter));
    ASSERT_TRUE(other.ok());

    const CliResult refused = stack_.Run({"version", "--json"});
    EXPECT_EQ(refused.status, 1);
    const std::string holder =
        qtl::portlock::ProgramName(::getpid()) + " (pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(refused.err.find("the printer is in use by " + holder +
                               ": wait until it has finished, or close it"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("switched on"), std::string::npos) << refused.err;
    std::string jsonError;
    const auto value = ReadJson(refused.out, &jsonError);
    ASSERT_TRUE(value.has_value()) << jsonError;
    EXPECT_EQ(value->Find("result")->number, WAIT_TIMEOUT);
    ASSERT_NE(value->Find("claim_holder"), nullptr);
    EXPECT_EQ(value->Find("claim_holder")->text, holder);

    // Once the claim is given back, the same command works.
    ASSERT_TRUE(other.Release());
    const CliResult served = stack_.Run({"version"});
    EXPECT_EQ(served.status, 0) << served.err;
}

}  // namespace
}  // namespace carrow_cli::testing
