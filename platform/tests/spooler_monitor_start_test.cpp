// Starting the port monitor when a tool asks for a printer's Model, played
// with a fake monitor program (QTL_FAKE_MONITOR).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"
#include "spooler/spooler_monitor_start.h"
#include "spooler_test_fixture.h"

namespace {

using qtl::spooler::detail::EnsureMonitorRunning;
using qtl::spooler::detail::FindMonitorProgram;
using qtl::spooler::detail::MonitorListening;
using qtl::spooler::detail::MonitorStart;

// Has no monitor key, so tests that use it alone rely on auto-start being on by default.
constexpr std::string_view kPrinter = R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik]
"Port"="USB001"
"Model"="QTL7300"
)";

constexpr std::string_view kAutoStartOff = R"(
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]
"AutoStart"=dword:00000000
)";

constexpr std::string_view kAutoStartOn = R"(
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]
"AutoStart"=dword:00000001
)";

// What the fake monitor wrote about its own start. pid stays -1 when there is no state file,
// because reading from a stream that failed to open leaves the variable unchanged; tests take that
// as proof that nothing was started.
struct FakeState {
    pid_t pid = -1;
    std::string how;  // "clean" or "dirty"
    std::string arguments;
};

// Runs the start code against the fake monitor program and cleans up the processes it leaves. A
// test looks at the outcome in three ways: the returned value, whether the socket answers, and the
// state file.
class MonitorStartTest : public spooler_test::SpoolerFixture {
  protected:
    static void SetUpTestSuite() {
        // Started monitors are orphans; as their reaper this test can end and
        // collect them, so that none is left behind.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void SetUp() override {
        SpoolerFixture::SetUp();
        ::setenv("QTL_MONITOR", QTL_FAKE_MONITOR, 1);
    }

    void TearDown() override {
        // The fake monitor has to be ended before the loop below, which blocks until no child is
        // left. Without the signal the loop would last until the fake's own 30-second alarm.
        if (const FakeState fake = ReadFakeState(); fake.pid > 0) {
            ::kill(fake.pid, SIGTERM);
        }
        // Collect every adopted process: the fake monitor, and programs whose
        // exec failed.
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        ::unsetenv("QTL_FAKE_MONITOR_MODE");
        // Stays -1 unless Listen was called, and only then is there a socket to close.
        if (listener_ >= 0) {
            ::close(listener_);
        }
        SpoolerFixture::TearDown();
    }

    FakeState ReadFakeState() const {
        FakeState state;
        // The fake renames the finished file into place, so a reader sees either no file or a
        // complete line.
        std::ifstream file(runtime_ + "/fake-monitor.state");
        file >> state.pid >> state.how;
        // Takes the rest of the line, so several arguments would stay together as one text.
        std::getline(file >> std::ws, state.arguments);
        return state;
    }

    // Children of this process (the started monitors, adopted as orphans).
    static std::string Children() {
        // The kernel keeps this list per thread. The main thread's id equals the process id, so
        // these are the children of the main thread.
        std::ifstream file("/proc/self/task/" + std::to_string(::getpid()) + "/children");
        std::string all;
        std::getline(file, all);
        // The list has a space behind each id, which would spoil the comparison with a single
        // number.
        while (!all.empty() && all.back() == ' ') {
            all.pop_back();
        }
        return all;
    }

    // Plays a monitor that already runs: listens at the socket itself.
    void Listen() {
        // No accept is needed afterwards: the kernel completes connections into the backlog, which
        // is enough for a probe to find a listener.
        const std::string path = qtl::MonitorSocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(listener_, 8), 0);
    }

    // Asks for the printer's Model as the device handler does before it connects.
    DWORD QueryModel() {
        // The result of the data call is kept and the handle closed before returning, so a caller
        // can repeat the query without leaving handles open.
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"Talvik", &printer, nullptr));
        BYTE data[256];
        DWORD needed = 0;
        const DWORD result =
            GetPrinterDataW(printer, u"Model", nullptr, data, sizeof data, &needed);
        ClosePrinter(printer);
        return result;
    }

    int listener_ = -1;
};

TEST_F(MonitorStartTest, ModelQueryStartsTheMonitorDetachedWhenNothingListens) {
    WriteRegistry(kPrinter);
    // A descriptor the monitor must not inherit.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    ASSERT_FALSE(MonitorListening());

    EXPECT_EQ(QueryModel(), 0u);
    ::close(inheritable);

    // Checked straight after the query without any waiting, so the query must return only once the
    // monitor accepts connections.
    EXPECT_TRUE(MonitorListening());
    const FakeState fake = ReadFakeState();
    // Fatal, because the session check below would mean nothing with a pid of -1.
    ASSERT_GT(fake.pid, 0);
    EXPECT_EQ(fake.how, "clean") << "standard descriptors on /dev/null, no others inherited";
    EXPECT_EQ(fake.arguments, "--idle-exit") << "a monitor started on demand ends when idle";
    EXPECT_NE(::getsid(fake.pid), ::getsid(0)) << "runs in a session of its own";
    // The intermediate process was reaped: the only child is the adopted monitor.
    EXPECT_EQ(Children(), std::to_string(fake.pid));
}

// One content of the monitor's registry key, the result expected from EnsureMonitorRunning and
// whether a monitor runs afterwards.
struct AutoStartCase {
    const char* what;
    std::string_view monitorKey;
    MonitorStart outcome;
    bool started;
};

// googletest finds this function by its name and uses it to show the parameter; otherwise it would
// print the struct as raw bytes.
void PrintTo(const AutoStartCase& c, std::ostream* out) {
    *out << c.what;
}

class AutoStartTest : public MonitorStartTest,
                      public ::testing::WithParamInterface<AutoStartCase> {};

TEST_P(AutoStartTest, DecidesWhetherTheMonitorIsStarted) {
    const AutoStartCase& c = GetParam();
    WriteRegistry(std::string(kPrinter) + std::string(c.monitorKey));
    EXPECT_EQ(EnsureMonitorRunning(), c.outcome);
    // The socket and the state file are checked separately: the first shows that something
    // listens, the second that the fake program really ran.
    EXPECT_EQ(MonitorListening(), c.started);
    EXPECT_EQ(ReadFakeState().pid > 0, c.started);
}

// The last argument builds the test names from what, so these must be unique and contain no spaces
// or punctuation that googletest refuses in names.
INSTANTIATE_TEST_SUITE_P(
    MonitorKey, AutoStartTest,
    ::testing::Values(AutoStartCase{"NoKey", "", MonitorStart::Started, true},
                      AutoStartCase{"On", kAutoStartOn, MonitorStart::Started, true},
                      AutoStartCase{"Off", kAutoStartOff, MonitorStart::Disabled, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MonitorStartTest, AutoStartOffStillAnswersTheModelQuery) {
    WriteRegistry(std::string(kPrinter) + std::string(kAutoStartOff));
    // Auto-start being off is not an error for the caller: the Model is still returned and only
    // the start is left out.
    EXPECT_EQ(QueryModel(), 0u);
    EXPECT_FALSE(MonitorListening());
    EXPECT_EQ(ReadFakeState().pid, -1);
}

TEST_F(MonitorStartTest, NothingIsStartedWhileSomethingListens) {
    WriteRegistry(kPrinter);
    // Must come before the calls below, which would otherwise find no listener and start the fake.
    Listen();
    EXPECT_EQ(EnsureMonitorRunning(), MonitorStart::AlreadyRunning);
    EXPECT_EQ(QueryModel(), 0u);
    // Covers both calls above: neither the direct one nor the one made through the Model query ran
    // the program.
    EXPECT_EQ(ReadFakeState().pid, -1);
}

TEST_F(MonitorStartTest, OtherValuesDoNotStartTheMonitor) {
    WriteRegistry(kPrinter);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Talvik", &printer, nullptr));
    BYTE data[64];
    DWORD needed = 0;
    // Port is read over the same path as Model but must have no side effect; a tool that only
    // lists ports should not bring up a monitor.
    EXPECT_EQ(GetPrinterDataW(printer, u"Port", nullptr, data, sizeof data, &needed), 0u);
    ClosePrinter(printer);
    EXPECT_FALSE(MonitorListening());
    EXPECT_EQ(ReadFakeState().pid, -1);
}

TEST_F(MonitorStartTest, AMonitorThatCannotRunEndsTheWaitAtOnce) {
    WriteRegistry(kPrinter);
    // A program that is not there, or cannot be executed, fails to start; one
    // that ends without listening is noticed when it ends. None of them waits
    // out the time limit.
    ::setenv("QTL_MONITOR", (folder_ + "/no-such-monitor").c_str(), 1);
    // StartFailed means that the program could not be executed at all. NotListening, further down,
    // means that it ran but ended without opening its socket.
    EXPECT_EQ(EnsureMonitorRunning(), MonitorStart::StartFailed);
    EXPECT_EQ(QueryModel(), 0u) << "the query goes on without a monitor";

    const std::string notAProgram = folder_ + "/not-a-program";
    std::ofstream(notAProgram) << "no interpreter line, no machine code\n";
    // The execute permission makes the file pass as a program, so the failure comes from the
    // attempt to run its content and not from the rights.
    ASSERT_EQ(::chmod(notAProgram.c_str(), 0755), 0);
    ::setenv("QTL_MONITOR", notAProgram.c_str(), 1);
    EXPECT_EQ(EnsureMonitorRunning(), MonitorStart::StartFailed);

    ::setenv("QTL_MONITOR", QTL_FAKE_MONITOR, 1);
    ::setenv("QTL_FAKE_MONITOR_MODE", "exit", 1);
    EXPECT_EQ(EnsureMonitorRunning(), MonitorStart::NotListening);
    const FakeState fake = ReadFakeState();
    // The fake writes its state before it looks at the mode, so a pid here shows that it was
    // really running when it gave up.
    EXPECT_GT(fake.pid, 0);
}

// Prepares three folders that each hold an entry of the right name, of which only the one in /a
// can be run. The other two show that a matching name alone is not enough.
class FindMonitorProgramTest : public spooler_test::SpoolerFixture {
  protected:
    void SetUp() override {
        SpoolerFixture::SetUp();
        for (const char* folder : {"/a", "/b", "/c"}) {
            ASSERT_EQ(::mkdir((folder_ + folder).c_str(), 0700), 0);
        }
        MakeFile("/a/qtl-monitor", 0755);                                   // the one to find
        MakeFile("/b/qtl-monitor", 0644);                                   // not executable
        ASSERT_EQ(::mkdir((folder_ + "/c/qtl-monitor").c_str(), 0755), 0);  // a folder
    }

    void MakeFile(const std::string& name, mode_t mode) {
        // The temporary stream is closed at the end of this statement, before the mode is changed.
        // A newly created file has no execute permission, so the chmod is what makes a program of
        // it.
        std::ofstream(folder_ + name) << "#!/bin/false\n";
        ASSERT_EQ(::chmod((folder_ + name).c_str(), mode), 0);
    }
};

TEST_F(FindMonitorProgramTest, ConfiguredThenBesideTheLibraryThenOnPath) {
    const std::string a = folder_ + "/a";
    const std::string b = folder_ + "/b";
    const std::string c = folder_ + "/c";
    const std::string found = a + "/qtl-monitor";
    // The three places are searched in the order configured, beside, path. An accepted configured
    // path is returned without looking at the file, while the other two places must hold an
    // executable regular file.
    struct {
        const char* what;
        const char* configured;
        std::string beside;
        std::string path;
        std::string expected;
    } const cases[] = {
        {"configured, even when missing", "/opt/x/monitor", a, a, "/opt/x/monitor"},
        {"empty configuration is none", "", a, "", found},
        {"a relative configuration is refused", "a/qtl-monitor", a, a, ""},
        {"beside the library", nullptr, a, b, found},
        {"beside, not executable: PATH", nullptr, b, c + ":" + a, found},
        {"PATH skips empty and relative entries", nullptr, "", "::a:.:" + a, found},
        {"found nowhere", nullptr, b, b + ":" + c, ""},
    };
    // Relative PATH entries would resolve against the working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // From here the relative entry a would really lead to the executable in /a. A search that
    // accepted it would return a relative path and fail the comparison, so the refusal is tested
    // and not just a missing file.
    std::filesystem::current_path(folder_);
    for (const auto& t : cases) {
        // Not fatal, so that the loop always reaches the line that restores the working folder.
        EXPECT_EQ(FindMonitorProgram(t.configured, t.beside, t.path.c_str()), t.expected) << t.what;
    }
    // The working folder belongs to the whole process, so a later test would otherwise begin
    // inside this test's temporary folder.
    std::filesystem::current_path(before);
}

TEST_F(FindMonitorProgramTest, InstalledInItsOwnFolderBesideTheLibrariesOrThePrograms) {
    using qtl::spooler::detail::kMonitorFromLibraryFolder;
    using qtl::spooler::detail::kMonitorFromProgramFolder;
    // Deep enough for the ".." steps of the installed layout.
    const char* const relatives[] = {kMonitorFromLibraryFolder, kMonitorFromProgramFolder};
    for (int i = 0; i < 2; ++i) {
        const char* relative = relatives[i];
        SCOPED_TRACE(relative);
        // Each layout gets its own tree, so a monitor installed for the first cannot be found by
        // the second.
        const std::string from = folder_ + "/tree" + std::to_string(i) + "/1/2/3/4";
        // Removes the parent steps from the text of the path, which gives one plain form to
        // compare with.
        const std::filesystem::path monitor =
            (std::filesystem::path(from) / relative / "qtl-monitor").lexically_normal();
        // The starting folder must exist as well as the monitor's: the system walks through it
        // before it follows the parent steps.
        std::filesystem::create_directories(from);
        std::filesystem::create_directories(monitor.parent_path());
        std::ofstream(monitor) << "#!/bin/false\n";
        ASSERT_EQ(::chmod(monitor.c_str(), 0755), 0);
        // With no configured program and an empty PATH, only the search beside the given folder
        // can succeed. The result is normalised too, as it may still contain the parent steps.
        EXPECT_EQ(std::filesystem::path(FindMonitorProgram(nullptr, from, "")).lexically_normal(),
                  monitor);
    }
}

}  // namespace
