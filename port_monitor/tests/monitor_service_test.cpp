// qtl-monitor started as a service: a listening socket handed over the
// systemd way (LISTEN_FDS, LISTEN_PID) is served, and a monitor started on
// demand (by systemd or with --idle-exit) ends by itself after its idle time
// without clients.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "qtl/kernel.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"
#include "qtl/version.h"

extern char** environ;

namespace qtl::monitor::testing {
namespace {

using namespace std::chrono_literals;

// IdleTimeout is in seconds of system time: 50 s is 1 s at the tests' time
// scale of 0.02.
constexpr int kIdleSeconds = 50;
constexpr auto kPatience = 30s;

class MonitorService : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qtl-monitor-service-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ASSERT_EQ(::mkdir((folder_ + "/run").c_str(), 0700), 0);
        ASSERT_TRUE(printer_.ok());
        std::ofstream reg(folder_ + "/registry.reg");
        reg << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
               "Talvik QTL7300]\r\n"
            << "\"Port\"=\"COM1:\"\r\n"
            << "\"Device\"=\"" << printer_.slave() << "\"\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
               "Quintal Monitor]\r\n"
            << "\"IdleTimeout\"=dword:" << std::hex << kIdleSeconds << "\r\n";
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
    }
    void TearDown() override {
        if (monitor_ > 0) {
            ::kill(monitor_, SIGKILL);
            ::waitpid(monitor_, nullptr, 0);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
        for (const char* file :
             {"/registry.reg", "/events.txt", "/out.txt", "/run/tvqtllm", "/run/tvqtllm.lock"}) {
            std::remove((folder_ + file).c_str());
        }
        ::rmdir((folder_ + "/run").c_str());
        EXPECT_EQ(::rmdir(folder_.c_str()), 0) << "the test left files in " << folder_;
        for (const char* name : {"QTL_RUNTIME_DIR", "QTL_REGISTRY", "QTL_EVENTLOG"}) {
            ::unsetenv(name);
        }
    }

    // Makes the listening socket as systemd's socket unit does.
    void Listen() {
        const std::string path = MonitorSocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(listener_, 16), 0);
    }

    // Starts qtl-monitor with its output in out.txt; with `handOver` >= 0
    // that descriptor becomes its descriptor 3, announced by LISTEN_FDS=1 and
    // LISTEN_PID.
    void Spawn(std::vector<std::string> args, int handOver = -1) {
        std::vector<std::string> envTexts;
        for (char** e = environ; *e != nullptr; ++e) {
            envTexts.emplace_back(*e);
        }
        if (handOver >= 0) {
            envTexts.emplace_back("LISTEN_FDS=1");
            // Room for the pid, which the child writes in.
            envTexts.emplace_back("LISTEN_PID=" + std::string(20, ' '));
        }
        std::vector<char*> envp;
        for (std::string& text : envTexts) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(QTL_MONITOR_PATH)};
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string out = folder_ + "/out.txt";
        char* pidText = handOver >= 0 ? envTexts.back().data() : nullptr;
        monitor_ = ::fork();
        if (monitor_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            if (handOver >= 0) {
                if (handOver == 3) {
                    ::fcntl(3, F_SETFD, 0);
                } else {
                    ::dup2(handOver, 3);
                }
                // Only async-signal-safe work here: the pid in decimal by hand.
                char digits[16];
                int n = 0;
                for (pid_t pid = ::getpid(); pid > 0; pid /= 10) {
                    digits[n++] = static_cast<char>('0' + pid % 10);
                }
                char* end = pidText + std::strlen("LISTEN_PID=");
                while (n > 0) {
                    *end++ = digits[--n];
                }
                *end = '\0';
            }
            ::execve(QTL_MONITOR_PATH, argv.data(), envp.data());
            ::_exit(127);
        }
        ASSERT_GT(monitor_, 0);
    }

    // The monitor's exit status once it has ended by itself, nothing when it
    // still runs after `limit`.
    std::optional<int> EndedWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(monitor_, &status, WNOHANG) == monitor_) {
                monitor_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    bool WaitUntilListening() {
        for (int i = 0; i < 500; ++i) {
            if (lm::SomeoneListens(MonitorSocketPath())) {
                return true;
            }
            Sleep(500);  // 10 ms at the tests' time scale
        }
        return false;
    }

    std::string FileText(const char* name) const {
        std::ifstream in(folder_ + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Opens a port, writes to the printer and checks that it arrived.
    void ServeOneClient() {
        RawClient client;
        ASSERT_TRUE(client.ok());
        const auto connected = client.Connect(u"Talvik QTL7300");
        ASSERT_EQ(connected.result, ERROR_SUCCESS);
        ASSERT_EQ(client.Claim(connected.handle, 100), ERROR_SUCCESS);
        EXPECT_EQ(client.Write(connected.handle, {'h', 'i'}).result, ERROR_SUCCESS);
        EXPECT_EQ(printer_.Receive(2), (Bytes{'h', 'i'}));
        EXPECT_EQ(client.Release(connected.handle), ERROR_SUCCESS);
    }

    std::string folder_;
    PtyPrinter printer_;
    pid_t monitor_ = -1;
    int listener_ = -1;
};

TEST_F(MonitorService, ServesTheSocketHandedOverAndEndsWhenIdleLeavingItInPlace) {
    Listen();
    Spawn({}, listener_);
    // A client may connect before the monitor runs: the socket already listens.
    ServeOneClient();
    {
        // Held open for several idle times: the monitor stays.
        RawClient holder;
        ASSERT_TRUE(holder.ok());
        ASSERT_EQ(holder.Connect(u"Talvik QTL7300").result, ERROR_SUCCESS);
        EXPECT_EQ(EndedWithin(3s), std::nullopt) << FileText("/out.txt");
    }
    EXPECT_EQ(EndedWithin(kPatience), std::optional(0)) << FileText("/out.txt");
    EXPECT_NE(FileText("/events.txt").find("No client for"), std::string::npos);
    // The socket belongs to the service manager: still there and listening,
    // so that the next client makes systemd start the monitor again.
    EXPECT_TRUE(lm::SomeoneListens(MonitorSocketPath()));
}

TEST_F(MonitorService, StartedOnDemandItEndsWhenIdleAndRemovesItsSocket) {
    Spawn({"--idle-exit"});
    ASSERT_TRUE(WaitUntilListening()) << FileText("/out.txt");
    ServeOneClient();
    EXPECT_EQ(EndedWithin(kPatience), std::optional(0)) << FileText("/out.txt");
    struct stat info {};
    EXPECT_NE(::stat(MonitorSocketPath().c_str(), &info), 0) << "the socket is removed";
}

TEST_F(MonitorService, StartedByHandWithoutTheFlagItStays) {
    Spawn({});
    ASSERT_TRUE(WaitUntilListening()) << FileText("/out.txt");
    EXPECT_EQ(EndedWithin(3s), std::nullopt);
    ::kill(monitor_, SIGTERM);
    EXPECT_EQ(EndedWithin(kPatience), std::optional(0));
}

TEST_F(MonitorService, RefusesSomethingOtherThanAListeningSocket) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Spawn({}, fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(EndedWithin(kPatience), std::optional(1));
    EXPECT_NE(FileText("/out.txt").find("not a listening Unix stream socket"), std::string::npos)
        << FileText("/out.txt");
}

TEST_F(MonitorService, TellsItsVersion) {
    Spawn({"--version"});
    EXPECT_EQ(EndedWithin(kPatience), std::optional(0));
    EXPECT_EQ(FileText("/out.txt"), std::string("qtl-monitor ") + QTL_VERSION_TEXT + "\n");
}

}  // namespace
}  // namespace qtl::monitor::testing
