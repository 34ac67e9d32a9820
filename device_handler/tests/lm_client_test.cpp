// The client side of the language-monitor interface: the binding with its
// traces, the checks made before anything is sent, and whole sessions
// against the monitor served from this process into a pseudo-terminal.
#include "monitor_client/lm_client.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <thread>

#include "qtl/kernel.h"
#include "qtl/testing/log_capture.h"
#include "qtl/testing/monitor_fixture.h"
#include "settings/settings.h"

// Passed to posix_spawn below so that the probe program runs with this process's environment.
// POSIX leaves the declaration to the program.
extern char** environ;

namespace norvik {
namespace {

using qtl::monitor::testing::Bytes;
using qtl::monitor::testing::PtyPrinter;

// In milliseconds. It is also handed to lm_fork_probe as text, as its CLAIM_TIMEOUT_MS.
constexpr LONG kClaimTimeout = 10000;
const char16_t* const kPrinter = u"Talvik QTL7300";

// Counts the entries of /proc/self/fd. The count includes "." and ".." and the descriptor that
// opendir itself holds, so a single value means little: compare two calls, where these extras
// cancel out.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++n;
        }
        ::closedir(dir);
    }
    return n;
}

// ---- the binding ------------------------------------------------------------

class Binding : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Level 3 lets the Start and End lines through to the debug output. At a lower setting
        // Trace drops them and the expected list of the first test would not match.
        GlobalSettings().traceLevel = 3;
    }
    void TearDown() override {
        // The binding belongs to the process, not to a test, so one left by a test that stopped
        // early would leak into the next. The check is needed because a release without a binding
        // counts as a failure and writes an event-log entry.
        if (IsBound()) {
            ReleaseBinding();
        }
        LogCapture::TearDown();
    }
    PRT prt_;
};

TEST_F(Binding, IsComposedOnceFromTheComputerNameAndKeptUntilReleased) {
    // The null handle is refused before anything is bound, hence the level 1 line without a Start
    // in the list at the end.
    EXPECT_EQ(BindingToLM(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(IsBound());

    EXPECT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);
    EXPECT_TRUE(IsBound());
    const std::string host = qtl::Utf16ToUtf8(qtl::ComputerName());
    EXPECT_EQ(StringBinding(), "ncalrpc:" + host + "[tvqtllm]");
    // A second open finds the binding: no second composition.
    EXPECT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);

    ReleaseBinding();
    EXPECT_FALSE(IsBound());
    EXPECT_EQ(StringBinding(), "");

    auto lines = DebugLines();
    for (auto& line : lines) {  // drop the source line numbers
        // Trace writes label, source line and message. "BindingToLM " is 12 characters long, so
        // the search from label + 12 finds the blank after the number: "BindingToLM 57 Start"
        // becomes "BindingToLM Start". This keeps the test independent of edits that move lines in
        // the client.
        const auto label = line.find("BindingToLM ");
        if (label != std::string::npos) {
            const auto text = line.find(' ', label + 12);
            line = line.substr(0, label + 12) + line.substr(text + 1);
        }
    }
    // The list is compared whole, so it also proves what is absent: the second open stops after
    // its Start because the binding exists, and the release adds no line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Level 1: Norvik BindingToLM Invalid handle hPRT (NULL)",
                         "Level 3: Norvik BindingToLM Start",
                         "Level 3: Norvik BindingToLM End (return value: 0x0, 0)",
                         "Level 3: Norvik BindingToLM Start",
                     }));
}

// Event-log entries come from level 1 traces, so an empty list after the first release means that
// no failure was reported. The second release has no binding and must add exactly one entry.
TEST_F(Binding, ReleasingTracesOnlyFailures) {
    ASSERT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);
    ReleaseBinding();
    EXPECT_TRUE(EventLines().empty());
    // Without a binding handle there is nothing to free: a failure, and the
    // bound mark stays clear.
    ReleaseBinding();
    EXPECT_FALSE(IsBound());
    const auto events = EventLines();
    ASSERT_EQ(events.size(), 1u);
    // The entry carries the label PrtClose, although ReleaseBinding was called directly here.
    EXPECT_NE(events[0].find("PrtClose"), std::string::npos);
    EXPECT_NE(events[0].find("RpcBindingFree failed (0x6a6, 1702)"), std::string::npos);
}

// ---- checks before anything is sent, and no listener ---------------------------

class NoMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X, so this must be an array of its own and
        // not a pointer to a literal. The new folder is empty, so the client finds no monitor in
        // it.
        char folder[] = "/tmp/norvik-lm-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("QTL_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
    }
    void TearDown() override {
        if (IsBound()) {
            ReleaseBinding();
        }
        std::remove((folder_ + "/events.txt").c_str());
        // rmdir succeeds only on an empty folder. With the event log removed first, this also
        // checks that the client left no file of its own behind.
        EXPECT_EQ(::rmdir(folder_.c_str()), 0);
        ::unsetenv("QTL_RUNTIME_DIR");
        ::unsetenv("QTL_EVENTLOG");
    }
    std::string folder_;
    PRT prt_;
};

// The calls run while the table is built, each with one fault, and the loop only compares the
// stored outcomes. Their shared variables are checked once more at the end.
TEST_F(NoMonitor, RefusedArgumentsAreRaisedBeforeAnythingIsSent) {
    ASSERT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);
    // Nothing listens: a call that got as far as sending would raise 1722.
    const PortContextHandle h = 0x1234;
    PortContextHandle none = 0;
    PortContextHandle out = 0;
    BYTE buffer[8] = {};
    LONG n = 8;
    // A null output pointer is accepted with length 0, as the baud rate call of the whole session
    // shows. The ioctl cases that pass this variable therefore fail for the reason in their name;
    // only the last one pairs the null pointer with a length of 8.
    LONG zero = 0;
    struct Case {
        const char* name;
        RpcOutcome outcome;
        DWORD code;
    };
    const std::vector<Case> cases = {
        {"connect without handle", portConnect(nullptr, kPrinter, 1), RPC_X_NULL_REF_POINTER},
        {"connect without name", portConnect(&out, nullptr, 1), RPC_X_NULL_REF_POINTER},
        {"disconnect without handle", portDisconnect(nullptr), RPC_X_NULL_REF_POINTER},
        {"disconnect of null", portDisconnect(&none), RPC_X_SS_IN_NULL_CONTEXT},
        {"claim of null", portClaim(0, 10), RPC_X_SS_IN_NULL_CONTEXT},
        {"release of null", portRelease(0), RPC_X_SS_IN_NULL_CONTEXT},
        {"write to null", portWrite(0, buffer, 1, &n), RPC_X_SS_IN_NULL_CONTEXT},
        {"write without count", portWrite(h, buffer, 1, nullptr), RPC_X_NULL_REF_POINTER},
        {"write without data", portWrite(h, nullptr, 1, &n), RPC_X_NULL_REF_POINTER},
        {"write of a negative count", portWrite(h, buffer, -1, &n), ERROR_INVALID_PARAMETER},
        {"read from null", portRead(0, buffer, &n), RPC_X_SS_IN_NULL_CONTEXT},
        {"read without length", portRead(h, buffer, nullptr), RPC_X_NULL_REF_POINTER},
        {"read without buffer", portRead(h, nullptr, &n), RPC_X_NULL_REF_POINTER},
        {"ioctl of null", portIoCtl(0, 1, u"", nullptr, 0, nullptr, &zero),
         RPC_X_SS_IN_NULL_CONTEXT},
        {"ioctl without value", portIoCtl(h, 1, nullptr, nullptr, 0, nullptr, &zero),
         RPC_X_NULL_REF_POINTER},
        {"ioctl without out length", portIoCtl(h, 1, u"", nullptr, 0, nullptr, nullptr),
         RPC_X_NULL_REF_POINTER},
        {"ioctl without input", portIoCtl(h, 1, u"", nullptr, 4, nullptr, &zero),
         RPC_X_NULL_REF_POINTER},
        {"ioctl without output", portIoCtl(h, 1, u"", nullptr, 0, nullptr, &n),
         RPC_X_NULL_REF_POINTER},
    };
    for (const auto& c : cases) {
        // `raised` tells a call that failed as a call from one that the monitor answered with an
        // error code. Comparing the code alone would mix up the two.
        EXPECT_TRUE(c.outcome.raised) << c.name;
        EXPECT_EQ(c.outcome.code, c.code) << c.name;
    }
    // A refused call leaves the caller's output variables as they were: no handle is stored and
    // the length is still 8.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(n, 8);
}

TEST_F(NoMonitor, ConnectWithoutBindingIsRaised) {
    PortContextHandle h = 0;
    const auto outcome = portConnect(&h, kPrinter, 1);
    EXPECT_TRUE(outcome.raised);
    // 1702, not the 1722 of the next test: here it is the binding that is missing, there the
    // listener.
    EXPECT_EQ(outcome.code, RPC_S_INVALID_BINDING);
}

TEST_F(NoMonitor, ConnectFailsWith1722AndLeavesNothingBehind) {
    ASSERT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);
    // Counted after the binding is made, so that the comparison below covers the connection
    // attempt alone. A socket left open by the failed connect would raise the second count by one.
    const std::size_t before = OpenDescriptors();
    PortContextHandle h = 0;
    const auto outcome = portConnect(&h, kPrinter, static_cast<LONG>(GetCurrentProcessId()));
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.code, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(OpenDescriptors(), before);
    // The binding made on the way stays for the next open.
    EXPECT_TRUE(IsBound());
}

// ---- sessions against the monitor --------------------------------------------

class ClientSession : public qtl::monitor::testing::MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_TRUE(printer_.ok());
        // The monitor gets the slave side as the port of this printer, while the test plays the
        // printer on the master side through `printer_`.
        AddPrinter(kPrinter, printer_.slave());
        ASSERT_EQ(BindingToLM(&prt_), ERROR_SUCCESS);
    }
    void TearDown() override {
        ReleaseBinding();
        MonitorFixture::TearDown();
    }
    PortContextHandle Open() {
        PortContextHandle h = 0;
        const auto outcome = portConnect(&h, kPrinter, static_cast<LONG>(GetCurrentProcessId()));
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a handle. A failure is recorded here, and the handle comes back as portConnect
        // left it.
        EXPECT_FALSE(outcome.raised);
        EXPECT_EQ(outcome.code, ERROR_SUCCESS);
        return h;
    }
    // One portRead may bring only part of an answer, or nothing, so the reads are repeated until n
    // bytes are there or 5 seconds have passed. The result can be shorter than n after a timeout
    // and longer if the last read brought more; comparing it with the expected bytes catches both.
    Bytes ReadAll(PortContextHandle h, std::size_t n) {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            BYTE buffer[1024];
            // Capacity on the way in, number of bytes received on the way out; it has to be set
            // again for each read.
            LONG len = sizeof buffer;
            const auto outcome = portRead(h, buffer, &len);
            EXPECT_FALSE(outcome.raised);
            EXPECT_EQ(outcome.code, ERROR_SUCCESS);
            // EXPECT does not end the function, so the loop has to be left by hand, or it would
            // record the same failure until the time is up.
            if (outcome.raised || outcome.code != ERROR_SUCCESS) {
                break;
            }
            out.insert(out.end(), buffer, buffer + len);
        }
        return out;
    }

    PtyPrinter printer_;
    PRT prt_;
};

TEST_F(ClientSession, AWholeSessionReachesThePrinterAndBack) {
    PortContextHandle h = Open();
    ASSERT_NE(h, 0u);
    auto outcome = portClaim(h, kClaimTimeout);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_SUCCESS);

    // The zero bytes are there on purpose: the data must travel by its length, not as a C string
    // that would end after "Mod".
    const Bytes command = {0x1B, 'M', 'o', 'd', 0x00, 0x10, 0x00};
    // Starts at a value no successful write can give, so the count checked below must come from
    // the call.
    LONG written = -1;
    outcome = portWrite(h, command.data(), static_cast<LONG>(command.size()), &written);
    EXPECT_EQ(outcome.code, ERROR_SUCCESS);
    EXPECT_EQ(written, static_cast<LONG>(command.size()));
    EXPECT_EQ(printer_.Receive(command.size()), command);

    const Bytes answer = {0x1B, 'M', 'O', 'D', 0x0D};
    printer_.Send(answer);
    EXPECT_EQ(ReadAll(h, answer.size()), answer);

    // The rate as a little-endian 32-bit number: 0x0001C200 is 115200.
    const BYTE baud[4] = {0x00, 0xC2, 0x01, 0x00};
    LONG outLen = 0;
    outcome = portIoCtl(h, 0x1B0004, u"", baud, 4, nullptr, &outLen);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_SUCCESS);
    EXPECT_EQ(outLen, 0);
    termios tio{};
    // Both sides of a pseudo-terminal share one set of terminal settings, so the rate that the
    // monitor set on the slave can be read from the master.
    ASSERT_EQ(::tcgetattr(printer_.master(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B115200));

    EXPECT_EQ(portRelease(h).code, ERROR_SUCCESS);
    // portDisconnect sets the handle it is given to 0. The copy keeps the old value for the calls
    // on a handle that is no longer known.
    PortContextHandle old = h;
    outcome = portDisconnect(&h);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_SUCCESS);
    EXPECT_EQ(h, 0u);
    // The monitor no longer knows the handle: the procedure's own result.
    outcome = portDisconnect(&old);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_INVALID_HANDLE);
    outcome = portClaim(old, 0);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_INVALID_HANDLE);
}

// Errors found by the monitor itself come back as plain codes with `raised` false, in contrast to
// the refusals and lost connections of the other tests.
TEST_F(ClientSession, MonitorResultsPassThrough) {
    PortContextHandle h = 0;
    auto outcome = portConnect(&h, u"Unknown printer", static_cast<LONG>(GetCurrentProcessId()));
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, 0u);

    h = Open();
    // Two handles may be connected to one printer at the same time. It is the claim that excludes
    // the other, which waits out its 100 and gets WAIT_TIMEOUT.
    PortContextHandle other = Open();
    ASSERT_EQ(portClaim(h, kClaimTimeout).code, ERROR_SUCCESS);
    outcome = portClaim(other, 100);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, WAIT_TIMEOUT);

    LONG outLen = 4;
    BYTE out[4];
    outcome = portIoCtl(h, 0x1B0050, u"", nullptr, 0, out, &outLen);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.code, ERROR_INVALID_FUNCTION);
    // The failed call sets the length from 4 to 0, so a caller does not take the buffer for
    // output.
    EXPECT_EQ(outLen, 0);
}

TEST_F(ClientSession, AWriteBeyondTheLargestMessageArrivesWhole) {
    PortContextHandle h = Open();
    ASSERT_EQ(portClaim(h, kClaimTimeout).code, ERROR_SUCCESS);
    // 1000 bytes more than one message may carry, so the client has to split the write, and
    // `written` has to be the sum over the pieces.
    Bytes data(qtl::lm::kMaxWriteBytes + 1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the low byte: i = 37 gives 259, stored as 3. As 7 is odd, each run of 256
        // bytes holds every byte value once.
        data[i] = static_cast<BYTE>(i * 7);
    }
    // The printer has to read while the write is under way. A pseudo-terminal buffers only a
    // little, and with nobody emptying it the write could not finish.
    auto received = std::async(std::launch::async, [&] { return printer_.Receive(data.size()); });
    LONG written = 0;
    const auto outcome = portWrite(h, data.data(), static_cast<LONG>(data.size()), &written);
    EXPECT_EQ(outcome.code, ERROR_SUCCESS);
    EXPECT_EQ(written, static_cast<LONG>(data.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of both buffers.
    EXPECT_TRUE(received.get() == data);
}

// The monitor is gone: the call in progress fails, later ones find nobody.
TEST_F(ClientSession, LosingTheMonitorRaisesCallFailedThenServerUnavailable) {
    PortContextHandle h = Open();
    // The connection made by Open is cut with the server. The first claim fails on that connection
    // with 1726; the second has to connect anew, finds no listener and gets 1722.
    server_.reset();
    auto outcome = portClaim(h, 10);
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.code, RPC_S_CALL_FAILED);
    outcome = portClaim(h, 10);
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.code, RPC_S_SERVER_UNAVAILABLE);
}

// The fork happens in lm_fork_probe, a program without other threads: this
// process runs the monitor's, and a child forked from it could wait forever
// on a lock one of them held at the fork.
TEST_F(ClientSession, AForkedChildUsesConnectionsOfItsOwn) {
    // argv needs writable char pointers, so the arguments live in strings of their own, which must
    // outlast the spawn. The printer name goes over as UTF-8, and the probe turns it back into
    // UTF-16.
    std::string program = LM_FORK_PROBE;
    std::string printer = qtl::Utf16ToUtf8(kPrinter);
    std::string timeout = std::to_string(kClaimTimeout);
    char* const argv[] = {program.data(), printer.data(), timeout.data(), nullptr};
    pid_t probe = -1;
    ASSERT_EQ(::posix_spawn(&probe, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(probe, &status, 0), probe);
    // 1: the child's own connection failed; 2: the parent's after the fork.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A read that waits for the printer must not hold up a write of another
// thread: here the printer answers only once the write has reached it.
class SlowReads : public ClientSession {
  protected:
    void Configure(qtl::monitor::ServerOptions& options) override {
        // Long enough that a read is still waiting when the write comes. The scale divides by 50:
        // 100000 ms become 2000 ms.
        options.service.firstByteWaitMs = 100000;  // 2 s at the tests' time scale
    }
};

// The steps depend on each other in a circle if reads block writes: the answer is sent only after
// the command has arrived, and the read has nothing to return before the answer is sent.
TEST_F(SlowReads, AWaitingReadNeverHoldsUpAWriteOfAnotherThread) {
    PortContextHandle h = Open();
    ASSERT_EQ(portClaim(h, kClaimTimeout).code, ERROR_SUCCESS);
    auto reading = std::async(std::launch::async, [&] {
        BYTE buffer[64];
        LONG len = sizeof buffer;
        const auto outcome = portRead(h, buffer, &len);
        // A failed read becomes an empty result, which the comparison at the end reports, since
        // the outcome itself stays on this thread.
        return outcome.code == ERROR_SUCCESS ? Bytes(buffer, buffer + len) : Bytes{};
    });
    const Bytes command = {0x1B, 0x07, 'I'};
    LONG written = 0;
    EXPECT_EQ(portWrite(h, command.data(), 3, &written).code, ERROR_SUCCESS);
    EXPECT_EQ(printer_.Receive(3), command);
    printer_.Send({'O', 'K'});
    EXPECT_EQ(reading.get(), (Bytes{'O', 'K'}));
}

}  // namespace
}  // namespace norvik
