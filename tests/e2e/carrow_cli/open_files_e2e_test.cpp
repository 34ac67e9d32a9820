// carrow, its batch and the port monitor started with too few open files:
// each says that the limit of open files is short and how to raise it,
// before anything reaches the printer, instead of failing later under a
// wrong name ("no such printer is installed", "Invalid argument").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_stack.h"

namespace carrow_cli::testing {
namespace {

// Three tests start a program under a lowered limit of open files and check its exit status, its
// message and the absence of side effects. The two fixture tests share one CliStack: SetUp starts
// it with a printer and a firmware file, then the test lowers the limit and runs carrow.
// Preparations that must succeed therefore come before LimitOpenFiles. The monitor test uses no
// stack; it forks the monitor with a folder, environment and limit of its own.
const std::string kExamples = EXAMPLES_DIR;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class OpenFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter("Talvik Line")) << stack_.Error();
        // The download case names the file without a folder, so a copy has to lie in the work
        // folder before carrow runs.
        WriteFile(stack_.WorkFolder() + "/QTLFW200.MOD", ReadFileText(kExamples + "/QTLFW200.MOD"));
    }
    CliStack stack_;
};

TEST_F(OpenFiles, CarrowSaysTheLimitIsShortAndTouchesNoPrinter) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"version", {"version"}},
        {"download", {"download", "QTLFW200.MOD", "--type", "MOD"}},
        {"version with --json", {"version", "--json"}},
    };
    stack_.LimitOpenFiles(12);
    for (const Case& c : cases) {
        const CliResult run = stack_.Run(c.args);
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.out << run.err;
        for (const char* part : {"more files may be opened (the limit of open files is 12)",
                                 "What to do: raise the limit of open files, for example with "
                                 "ulimit -n 1024"}) {
            EXPECT_TRUE(Has(run.err, part)) << c.name << ": " << part << " in:\n" << run.err;
        }
        EXPECT_FALSE(Has(run.err, "no such printer")) << c.name << ": " << run.err;
        // The last argument tells the JSON case apart: the other two lists end in "version" and
        // "MOD".
        if (c.args.back() == "--json") {
            EXPECT_TRUE(Has(run.out, "\"next_step\":\"raise the limit of open files")) << run.out;
        }
    }
    // Checked after the loop, so bytes sent by an earlier case would fail the test as well.
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(OpenFiles, ABatchThatWouldRunOutOfPipesIsRefusedBeforeAnyPrinter) {
    // Enough for carrow itself, not for eight workers at once.
    for (int i = 1; i < 8; ++i) {
        // Seven printers on COM2: to COM8: join the one from SetUp, which makes the eight that
        // parallel = 8 needs. They share one device link, so a single virtual printer would see
        // traffic meant for any of them.
        const CliResult added = stack_.Run({"printers", "add", "Talvik Line " + std::to_string(i),
                                            "--port", "COM" + std::to_string(i + 1) + ":",
                                            "--device", stack_.Printer().LinkPath()});
        ASSERT_EQ(added.status, 0) << added.err;
    }
    WriteFile(stack_.WorkFolder() + "/plan.toml",
              "printers = \"all\"\nparallel = 8\n[[steps]]\nversion = true\n");
    // 48 has to lie between two needs: with 12, carrow would already stop at its own check and the
    // batch message would not appear.
    stack_.LimitOpenFiles(48);
    const CliResult run = stack_.Run({"batch", "plan.toml"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const char* part : {"the batch runs 8 printers at once: only",
                             "more files may be opened (the limit of open files is 48)",
                             "no printer was touched", "or lower parallel in the plan"}) {
        EXPECT_TRUE(Has(run.err, part)) << part << " in:\n" << run.err;
    }
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST(OpenFilesMonitor, TheMonitorSaysTheLimitIsShortAndDoesNotStart) {
    char folder[] = "/tmp/qtl-open-files-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string runtime = std::string(folder) + "/run";
    const std::string runtimeVariable = "QTL_RUNTIME_DIR=" + runtime;
    const std::string registryVariable = std::string("QTL_REGISTRY=") + folder + "/registry.reg";
    const std::string out = std::string(folder) + "/monitor.out";
    std::string program = QTL_MONITOR_PATH;
    std::vector<std::string> envTexts = {runtimeVariable, registryVariable};
    std::vector<char*> envp;
    // envp points into the strings of envTexts, so that vector must stay unchanged until the exec.
    // The monitor gets just these two variables and inherits nothing from the test's environment.
    for (std::string& text : envTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    char* const argv[] = {program.data(), nullptr};
    // Soft and hard limit are both 12, so an unprivileged monitor cannot raise its own limit
    // again.
    const rlimit few{12, 12};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        // The limit is set after the output file is open. Exit codes 125 and 127 differ from the
        // expected 1, so a failed setrlimit or exec cannot pass for the monitor's refusal.
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) {
            ::_exit(125);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    // The output file is read after the monitor has ended, when its text is complete.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string text = ReadFileText(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    for (const char* part : {"qtl-monitor: only", "(the limit of open files is 12)",
                             "the monitor does not start", "ulimit -n 1024"}) {
        EXPECT_TRUE(Has(text, part)) << part << " in:\n" << text;
    }
    // It never listened.
    EXPECT_NE(::access((runtime + "/tvqtllm").c_str(), F_OK), 0);
    std::error_code ignored;
    // With an error_code the removal does not throw, so trouble while cleaning up cannot fail the
    // test.
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace carrow_cli::testing
