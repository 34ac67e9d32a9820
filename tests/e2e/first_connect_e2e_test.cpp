// A client's first connection to a port monitor that ends on its idle time
// right after the client found it listening: the device handler's open and
// the session recording start the monitor again and connect once more.
//
// The monitor programs are started on demand from QTL_MONITOR, a stand-in
// whose first start retires right after the start check and whose later
// starts run the real qtl-monitor; without a second start the connection
// finds nothing (1722).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "monitor_client/lm_client.h"
#include "prt_api.h"
#include "qtl/lm_recording.h"
#include "qtl/runtime_dir.h"
#include "qtl/testing/file_text.h"
#include "qtl/testing/pty_printer.h"
#include "qtl/unique_fd.h"
#include "settings/settings.h"

namespace {

using qtl::testing::FileLines;

constexpr const char16_t* kPrinter = u"Talvik 1";
constexpr const char* kRetryNote = "may have ended on its idle time";

enum class Client { kOpen, kRecording };

struct FirstConnectCase {
    const char* what;
    Client client;
    bool alreadyRunning;  // the retiring monitor runs before the client asks
    bool autoStart;
    DWORD result;
    std::size_t starts;  // of monitor programs, the test's own included
};

void PrintTo(const FirstConnectCase& c, std::ostream* out) {
    *out << c.what;
}

class FirstConnect : public ::testing::TestWithParam<FirstConnectCase> {
  protected:
    static void SetUpTestSuite() {
        // The monitors started on demand are orphans; as their reaper the
        // test ends and collects them.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void SetUp() override {
        ASSERT_TRUE(printer_.ok());
        char folder[] = "/tmp/qtl-first-connect-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
        ::setenv("QTL_DEBUG_OUTPUT", (folder_ + "/debug.txt").c_str(), 1);
        ::setenv("QTL_MONITOR", QTL_RETIRING_MONITOR, 1);
        ASSERT_EQ(qtl::EnsureRuntimeDir(), 0u);
        savedSettings_ = norvik::GlobalSettings();
        norvik::GlobalSettings().traceLevel = 2;
    }

    void TearDown() override {
        for (const std::string& pid : Starts()) {
            ::kill(std::stoi(pid), SIGTERM);
        }
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        if (norvik::IsBound()) {
            norvik::ReleaseBinding();
        }
        norvik::GlobalSettings() = savedSettings_;
        for (const char* name : {"QTL_REGISTRY", "QTL_RUNTIME_DIR", "QTL_EVENTLOG",
                                 "QTL_DEBUG_OUTPUT", "QTL_MONITOR"}) {
            ::unsetenv(name);
        }
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    void WriteTable(bool autoStart) {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
        if (!autoStart) {
            text +=
                "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
                "Quintal Monitor]\r\n\"AutoStart\"=dword:00000000\r\n\r\n";
        }
        text +=
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
            "1]\r\n\"Port\"=\"COM1:\"\r\n\"Device\"=\"" +
            printer_.slave() +
            "\"\r\n\"Attributes\"=dword:00000000\r\n\"Status\"=dword:00000000\r\n"
            "\"Model\"=\"QTL7300\"\r\n\r\n";
        std::ofstream(folder_ + "/registry.reg", std::ios::binary) << text;
    }

    // Runs the stand-in as the monitor that already runs; returns once it listens.
    void StartRetiringMonitor() {
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::execl(QTL_RETIRING_MONITOR, QTL_RETIRING_MONITOR, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char said[16] = {};
        EXPECT_EQ(::read(ready[0], said, sizeof said), 10) << "the stand-in did not listen";
        ::close(ready[0]);
    }

    DWORD Open() {
        PRTHANDLE handle = nullptr;
        const DWORD result = PrtOpenW(&handle, kPrinter);
        if (result == 0) {
            EXPECT_EQ(PrtClose(&handle), 0u);
        } else {
            EXPECT_EQ(handle, nullptr);
        }
        return result;
    }

    DWORD Record() {
        const qtl::UniqueFd file(::open((folder_ + "/session.txt").c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        EXPECT_TRUE(file);
        qtl::lm::ClaimRecording recording;
        std::string why;
        const DWORD result = recording.Start(kPrinter, file.get(), why);
        EXPECT_EQ(recording.active(), result == 0) << why;
        return result;
    }

    // The process ids of the monitor programs started, in order.
    std::vector<std::string> Starts() const { return FileLines(folder_ + "/run/monitor-starts"); }
    static std::size_t CountLines(const std::vector<std::string>& lines, const char* text) {
        std::size_t n = 0;
        for (const std::string& line : lines) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }

    qtl::testing::PtyPrinter printer_;
    std::string folder_;
    norvik::Settings savedSettings_;
};

TEST_P(FirstConnect, AMonitorGoneAfterTheStartCheckIsStartedAgain) {
    const FirstConnectCase& c = GetParam();
    WriteTable(c.autoStart);
    if (c.alreadyRunning) {
        StartRetiringMonitor();
    }
    EXPECT_EQ(c.client == Client::kOpen ? Open() : Record(), c.result);
    EXPECT_EQ(Starts().size(), c.starts);
    if (c.client == Client::kOpen) {
        // Only the last failure is an error; the retry is a note.
        EXPECT_EQ(CountLines(FileLines(folder_ + "/debug.txt"), kRetryNote), 1u);
        EXPECT_EQ(
            CountLines(FileLines(folder_ + "/events.txt"), "portConnect failed (0x6ba, 1722)"),
            c.result == 0 ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clients, FirstConnect,
    ::testing::Values(FirstConnectCase{"OpenStartedOnDemand", Client::kOpen, false, true, 0, 2},
                      FirstConnectCase{"OpenAlreadyRunning", Client::kOpen, true, true, 0, 2},
                      FirstConnectCase{"OpenAutoStartOff", Client::kOpen, true, false,
                                       RPC_S_SERVER_UNAVAILABLE, 1},
                      FirstConnectCase{"RecordingStartedOnDemand", Client::kRecording, false, true,
                                       0, 2},
                      FirstConnectCase{"RecordingAutoStartOff", Client::kRecording, true, false,
                                       RPC_S_SERVER_UNAVAILABLE, 1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
