/*
 * Runs the simulator as a separate process and talks to it the way a host would, through the
 * terminal device behind its link. SimProcess starts and stops the program and hands out its
 * transcript, while Port opens the link, writes commands and reads answers. Most tests start the
 * simulator in a temporary folder, exchange bytes, stop it and then compare what it logged.
 * Further tests run the program directly for its exit status and messages, or feed a fixed text to
 * the transcript parser.
 */
#include "printer_sim/testing/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "qtl/kernel.h"
#include "qtl/time_scale.h"
#include "temp_folder.h"

// POSIX leaves this declaration to the program; RunProgram hands the variable on so that the child
// inherits the environment.
extern char** environ;

namespace qtl::sim::testing {
namespace {

using testsupport::TempFolder;

const std::string kEnterSerial = "\x1b\x07L7";
const std::string kEnterUsb = "\x1b\x07L0";
// The first three bytes of either enter command, which is why the tests read 3 bytes for it.
const std::string kAck = "\x1b\x07L";

// Generous waits in system time; they only run out when something is broken.
constexpr double kAnswerLimitMs = 50000;

// The host's side of the port: the slave behind the simulator's link.
class Port {
  public:
    // O_NOCTTY keeps the port from becoming the controlling terminal of the test. O_CLOEXEC keeps
    // the descriptor out of spawned programs, which would otherwise hold the port open after
    // Close.
    explicit Port(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Port() { Close(); }
    // A copy would close the same descriptor a second time.
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Marks the port as closed, so that the destructor does nothing after an explicit
            // Close.
            fd_ = -1;
        }
    }
    // Repeats after a partial write until everything is out. On false, part of the bytes may
    // already have gone.
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads until `count` bytes came, the port hung up or the time ran out.
    std::string Read(std::size_t count, double limitMs = kAnswerLimitMs) {
        std::string bytes;
        const double deadline = SystemMilliseconds() + limitMs;
        while (bytes.size() < count && !hungUp_) {
            const double left = deadline - SystemMilliseconds();
            if (left <= 0) {
                break;
            }
            // Only POLLIN is asked for, but poll reports a hang-up unasked, and the read below
            // then finds it.
            pollfd fd{fd_, POLLIN, 0};
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(ScaledDuration(left));
            // The cast cuts off fractions: 0.4 ms left would become 0 and make the loop spin, so 1
            // is added. A timeout or an interrupted poll goes back to the deadline check.
            if (::poll(&fd, 1, static_cast<int>(wait.count()) + 1) <= 0) {
                continue;
            }
            char buffer[4096];
            // Never asks for more than is missing, so bytes past the count stay in the port for
            // the next Read.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0) {
                // End of file and a read error both count as a hang-up.
                hungUp_ = true;
            } else {
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return bytes;
    }
    // Changes only inside Read, so a test has to read before asking, even when it expects no
    // bytes.
    bool HungUp() const { return hungUp_; }

  private:
    int fd_;
    bool hungUp_ = false;
};

bool Exists(const std::string& path) {
    // lstat looks at the link itself, so a link whose device has gone still counts as existing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Waits until `path` exists (or no longer exists).
bool WaitForPath(const std::string& path, bool present) {
    // Ten seconds of real time, unlike the limit of Port::Read, which is in system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Exists(path) != present) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

bool HasEvent(const SimProcess& sim, std::string_view part) {
    for (const TranscriptEntry& e : sim.Transcript()) {
        if (e.kind == "EV" && e.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SimProcess, EnterLoadModeIsAcknowledgedOverThePort) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path())) << sim.Error();
    {
        Port port(sim.LinkPath());
        ASSERT_TRUE(port.IsOpen());
        ASSERT_TRUE(port.Write(kEnterSerial));
        EXPECT_EQ(port.Read(3), kAck);
    }
    EXPECT_TRUE(sim.Stop());
    EXPECT_FALSE(Exists(sim.LinkPath()));
    EXPECT_EQ(sim.Received(), kEnterSerial);
    std::vector<std::string> exchange;
    for (const TranscriptEntry& e : sim.Transcript()) {
        if (e.kind != "EV") {
            exchange.push_back(e.kind + " " + e.bytes);
        }
    }
    // Demands exactly one entry each way: the four command bytes must be logged together, not
    // piece by piece.
    EXPECT_EQ(exchange, (std::vector<std::string>{"RX " + kEnterSerial, "TX " + kAck}));
}

// A host on USB closes its port after ESC BEL L 0 and opens it again; the
// acknowledgement written meanwhile waits in the port.
TEST(SimProcess, AcknowledgementWaitsWhileTheHostReopensThePort) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path(), {"--usb-ack-delay", "500"})) << sim.Error();
    {
        Port port(sim.LinkPath());
        ASSERT_TRUE(port.Write(kEnterUsb));
    }
    // Outlasts the acknowledgement delay of 500, so the answer is written while no host has the
    // port open.
    Sleep(2000);
    Port again(sim.LinkPath());
    EXPECT_EQ(again.Read(3), kAck);
    ASSERT_TRUE(again.Write("\x1bID"));
    EXPECT_EQ(again.Read(4), "\x1bID$");
    EXPECT_TRUE(sim.Stop());
    EXPECT_TRUE(HasEvent(sim, "the host closed the port"));
}

TEST(SimProcess, UsbReenumerationReplacesThePort) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path(), {"--usb-reenumerate", "1000", "--usb-ack-delay", "100"}))
        << sim.Error();
    Port old(sim.LinkPath());
    ASSERT_TRUE(old.Write(kEnterUsb));
    // The old port hangs up, its link goes, and a new port appears behind it.
    EXPECT_EQ(old.Read(1), "");
    EXPECT_TRUE(old.HungUp());
    ASSERT_TRUE(WaitForPath(sim.LinkPath(), true));
    Port fresh(sim.LinkPath());
    ASSERT_TRUE(fresh.IsOpen());
    // The acknowledgement must come out of the new port; the old one gave no byte before it hung
    // up.
    EXPECT_EQ(fresh.Read(3), kAck);
    EXPECT_TRUE(sim.Stop());
    EXPECT_TRUE(HasEvent(sim, "port gone"));
}

TEST(SimProcess, DropsTheLineAfterTheGivenCount) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path(), {"--drop-after", "2"})) << sim.Error();
    Port port(sim.LinkPath());
    ASSERT_TRUE(port.Write("\x1bID"));
    // Asks for far more than could come, so that the read ends through the hang-up.
    EXPECT_EQ(port.Read(100), "");
    EXPECT_TRUE(port.HungUp());
    EXPECT_TRUE(WaitForPath(sim.LinkPath(), false));
    EXPECT_TRUE(sim.Running());
    EXPECT_TRUE(sim.Stop());
    // Of the three bytes ESC I D, the first two arrived before the line dropped.
    EXPECT_EQ(sim.Received(), "\x1bI");
}

TEST(SimProcess, DownloadIsReportedThroughThePort) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path(), {"--cut-answers", "--noise", "5"})) << sim.Error();
    Port port(sim.LinkPath());
    std::string data = "\x1b[16%u $MOD$ FW 9.99 QTLFW999.MOD";
    data.push_back('\0');
    // The text has 33 bytes and the NUL makes 34, so six x are added. The announced 32 end just
    // before the last D of the file name, yet the report below must contain the whole name.
    data.resize(40, 'x');  // announced 32 and 8 more
    // The size follows as three bytes, lowest first: 0x20, 0, 0 is 32. The NULs are appended as
    // characters because a literal would end at the first one.
    const std::string load = std::string("\x1bMod") + '\x20' + '\0' + '\0';
    const std::string written = kEnterSerial + load + data +
                                "\x1b\x07"
                                "E";
    ASSERT_TRUE(port.Write(kEnterSerial + load));
    ASSERT_TRUE(port.Write(data));
    // Noise letters may come before each answer; the report ends at ';'.
    std::string answers;
    // Reads single bytes so as to take nothing after the ';'. An empty read means a hang-up or a
    // timeout and ends the loop.
    while (answers.find(';') == std::string::npos) {
        const std::string more = port.Read(1);
        if (more.empty()) {
            break;
        }
        answers += more;
    }
    EXPECT_NE(answers.find(kAck), std::string::npos);
    EXPECT_NE(answers.find("\x1bMOD"), std::string::npos);
    EXPECT_NE(answers.find("\x1bID$MOD$ FW 9.99 QTLFW999.MOD $MOD$ LOADER"), std::string::npos)
        << answers;
    EXPECT_EQ(answers.find("\x1b[16;"), std::string::npos);  // data is no command
    ASSERT_TRUE(
        port.Write("\x1b\x07"
                   "E"));
    // Asks for more than the three bytes of the acknowledgement, since noise may come before it.
    EXPECT_NE(port.Read(8).find(kAck), std::string::npos);
    EXPECT_TRUE(sim.Stop());
    EXPECT_EQ(sim.Received(), written);
}

TEST(SimProcess, LineSpeedIsEmulated) {
    TempFolder folder;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(folder.Path(), {"--baud", "115200"})) << sim.Error();
    std::string data(11520, 'd');
    Port port(sim.LinkPath());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.Write(data));
    // Has to come before Stop, so that the simulator is not ended while bytes are still on the
    // line.
    EXPECT_TRUE(sim.WaitForReceived(data.size(), std::chrono::seconds(20)));
    const double realMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(sim.Stop());
    ASSERT_EQ(sim.Received(), data);
    double first = -1;
    double last = 0;
    for (const TranscriptEntry& e : sim.Transcript()) {
        if (e.kind == "RX") {
            // A negative value means that no entry was seen yet, so a first entry at 0 ms is kept
            // as well.
            first = first < 0 ? e.ms : first;
            last = e.ms;
        }
    }
    // The line never carries more than 115200 bits a second (10 bits a byte).
    const double byteMs = 10000.0 / 115200;
    // At about 0.0868 ms a byte, 11518 bytes need about 999.8 ms. This is a lower limit only, so a
    // slow machine cannot fail it.
    EXPECT_GE(last - first, (data.size() - 2) * byteMs);
    std::printf(
        "11520 bytes at 115200 baud: %.1f system ms on the line, %.1f ms real at scale %g\n",
        last - first, realMs, TimeScale());
}

// Starts the program with `args` and returns its exit status; its standard
// error goes to `errorFile`.
int RunProgram(const std::vector<std::string>& args, const std::string& errorFile) {
    std::vector<std::string> all = {SimulatorPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must stay unchanged until the program is
    // started.
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file at each run, so a message found in it belongs to the latest run.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Sends standard output to the same file. The actions run in order, so descriptor 2 must be
    // opened first.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error directly, and there is no child to wait for then.
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SimProcess, LinkThatCannotBeCreatedEndsWithAClearMessage) {
    TempFolder folder;
    const std::string errors = folder.File("stderr.txt");
    const std::string regular = folder.File("taken");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the simulator runs.
    std::ofstream(regular) << "keep me";
    for (const std::string& link : {folder.File("missing/printer"), regular}) {
        EXPECT_EQ(RunProgram({"--link", link}, errors), 1) << link;
        const std::string message = ReadText(errors);
        EXPECT_NE(message.find("cannot create the link " + link), std::string::npos) << message;
    }
    // The simulator must not replace a regular file that stands where its link should go.
    EXPECT_EQ(ReadText(regular), "keep me");
    // A bad option value ends with status 2, a link that cannot be made with 1.
    EXPECT_EQ(RunProgram({"--link", folder.File("p"), "--baud", "x"}, errors), 2);
    EXPECT_EQ(RunProgram({"--help"}, errors), 0);
}

TEST(TranscriptParser, ReadsBytesAndEvents) {
    const std::vector<TranscriptEntry> entries = ParseTranscript(
        "# comment\n"
        "0.000 EV port ready: /dev/pts/3 behind /tmp/p\n"
        "12.500 RX 1b074c37 <1b><07>L7\n"
        "62.500 TX 1b074c <1b><07>L\n"
        "garbage\n"
        "70.000 RX 1b0 odd\n");
    // Three of the six lines count: the comment, the garbage and the entry with an odd number of
    // hex digits (1b0) are skipped.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, "EV");
    EXPECT_EQ(entries[0].text, "port ready: /dev/pts/3 behind /tmp/p");
    EXPECT_DOUBLE_EQ(entries[1].ms, 12.5);
    EXPECT_EQ(entries[1].bytes, kEnterSerial);
    EXPECT_EQ(entries[2].kind, "TX");
    EXPECT_EQ(entries[2].bytes, kAck);
}

}  // namespace
}  // namespace qtl::sim::testing
