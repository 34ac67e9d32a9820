// The qtl-monitor program: the printer table from the registry file, one
// monitor per socket, --help, and a clean stop on SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "qtl/kernel.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"

namespace qtl::monitor::testing {
namespace {

// The built program runs as a child process and is judged by its exit status, its output and what
// it serves on its socket. SetUp writes the registry file and sets the environment, which the
// child inherits through fork and execv, so both must be ready before Spawn. A test then waits for
// the socket before it connects, and ends the monitor with SIGTERM before TearDown removes the
// folder. Every run started by one test adds to the same out.txt.
class MonitorProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qtl-monitor-program-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ASSERT_TRUE(printer_.ok());
        // The stream is closed when SetUp returns, so the table is completely on disk before a
        // test starts the program.
        std::ofstream reg(folder_ + "/registry.reg");
        reg << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
               "Talvik QTL7300]\r\n"
            << "\"Port\"=\"COM1:\"\r\n"
            << "\"Device\"=\"" << printer_.slave() << "\"\r\n";
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
    }
    void TearDown() override {
        for (const char* file : {"/registry.reg", "/events.txt", "/out.txt"}) {
            std::remove((folder_ + file).c_str());
        }
        ::rmdir((folder_ + "/run").c_str());
        // Fails when anything is left, so a run directory that still holds a socket or lock file
        // shows up here.
        EXPECT_EQ(::rmdir(folder_.c_str()), 0) << "the test left files in " << folder_;
        for (const char* name : {"QTL_RUNTIME_DIR", "QTL_REGISTRY", "QTL_EVENTLOG"}) {
            ::unsetenv(name);
        }
    }

    // Starts the program with its output in out.txt.
    pid_t Spawn(std::vector<std::string> args) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Append mode lets two monitors that run at once share the file without overwriting
            // each other's text.
            const int out =
                ::open((folder_ + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(QTL_MONITOR_PATH)};
            // The pointers refer to the strings in args, which stay alive in the child until execv
            // replaces it. If execv fails, the child exits with 127.
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(QTL_MONITOR_PATH, argv.data());
            ::_exit(127);
        }
        return child;
    }
    static int Wait(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Follows the shell's convention for a death by signal: SIGTERM, number 15, gives 143,
        // which cannot be mistaken for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool WaitUntilListening() {
        // 500 tries with pauses of 10 ms give the program at least 5 seconds to start.
        for (int i = 0; i < 500; ++i) {
            if (lm::SomeoneListens(MonitorSocketPath())) {
                return true;
            }
            Sleep(500);  // 10 ms at the tests' time scale
        }
        return false;
    }
    std::string Output() const {
        std::ifstream in(folder_ + "/out.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
    PtyPrinter printer_;
};

TEST_F(MonitorProgram, ServesThePrinterTableAndStopsCleanlyOnSigterm) {
    const pid_t monitor = Spawn({});
    ASSERT_TRUE(WaitUntilListening());
    {
        RawClient client;
        // The table says "Talvik QTL7300": printer names match without regard to case.
        const auto connected = client.Connect(u"talvik qtl7300");
        ASSERT_EQ(connected.result, ERROR_SUCCESS);
        ASSERT_EQ(client.Claim(connected.handle, 100), ERROR_SUCCESS);
        EXPECT_EQ(client.Write(connected.handle, {'h', 'i'}).result, ERROR_SUCCESS);
        EXPECT_EQ(printer_.Receive(2), (Bytes{'h', 'i'}));
        EXPECT_EQ(client.Connect(u"Other printer").result, ERROR_INVALID_PRINTER_NAME);

        // A second monitor finds the first one and leaves it alone.
        EXPECT_EQ(Wait(Spawn({})), 0);
        EXPECT_NE(Output().find("already serves"), std::string::npos);
        EXPECT_EQ(client.Release(connected.handle), ERROR_SUCCESS);
    }
    ::kill(monitor, SIGTERM);
    // 0 means that the program handled the signal and left by itself; being killed by it would
    // give 143.
    EXPECT_EQ(Wait(monitor), 0);
    struct stat info {};
    EXPECT_NE(::stat(MonitorSocketPath().c_str(), &info), 0) << "the socket is removed";
    std::ifstream events(folder_ + "/events.txt");
    const std::string log(std::istreambuf_iterator<char>(events), {});
    EXPECT_NE(log.find("INFORMATION\tqtl-monitor\t"), std::string::npos);
}

TEST_F(MonitorProgram, HelpAndUnknownOptions) {
    EXPECT_EQ(Wait(Spawn({"--help"})), 0);
    EXPECT_NE(Output().find("Usage: qtl-monitor"), std::string::npos);
    // A wrong option gives status 2, apart from the 0 of a request for help.
    EXPECT_EQ(Wait(Spawn({"--bogus"})), 2);
    EXPECT_NE(Output().find("unknown option '--bogus'"), std::string::npos);
}

TEST_F(MonitorProgram, DaemonModeDetachesOnceItListens) {
    // Wait returns when the started process has exited. The next check does not poll, so the
    // socket must already be listening by then.
    EXPECT_EQ(Wait(Spawn({"--daemon"})), 0);
    EXPECT_TRUE(lm::SomeoneListens(MonitorSocketPath()));
    // The daemon is no child of ours: find it by the socket's peer.
    const int fd = [&] {
        DWORD error = 0;
        return lm::ConnectToMonitor(MonitorSocketPath(), error);
    }();
    ASSERT_GE(fd, 0);
    lm::PeerCredentials peer;
    ASSERT_TRUE(lm::GetPeerCredentials(fd, peer));
    ::close(fd);
    // kill treats 0 and negative numbers as process groups, so a bad pid would send SIGTERM to the
    // test itself or to others.
    ASSERT_GT(peer.pid, 0);
    ::kill(peer.pid, SIGTERM);
    // It ends by removing its socket and then its lock file (whoever reaps
    // it then).
    const std::string lock = MonitorSocketPath() + ".lock";
    struct stat info {};
    // waitpid works for children only, so the end is seen by polling for the lock file, the last
    // thing to go, for about 5 seconds.
    for (int i = 0; i < 500 && ::stat(lock.c_str(), &info) == 0; ++i) {
        Sleep(500);
    }
    EXPECT_NE(::stat(lock.c_str(), &info), 0) << "the daemon ended on SIGTERM";
    EXPECT_NE(::stat(MonitorSocketPath().c_str(), &info), 0);
}

}  // namespace
}  // namespace qtl::monitor::testing
