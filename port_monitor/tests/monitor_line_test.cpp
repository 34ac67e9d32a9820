// The monitor owns the printer's line: it sets a serial line up from the
// port's configured settings, gives the line back as it found it, holds the
// node exclusively and refuses nodes that other programs hold or that are no
// devices.
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "qtl/line_settings.h"
#include "qtl/port_lock.h"
#include "qtl/registry.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/node_holder.h"
#include "qtl/testing/raw_client.h"

namespace qtl::monitor::testing {
namespace {

// Clients from the fixture open and claim a pseudo-terminal through the monitor, and the tests
// judge the effect from outside: line settings are read on the master side, ownership through lock
// files and second opens, and reasons from the event log. A test writes its registry value and
// presets the line before Connect, because connecting already opens and configures the line.
// Claims then change the line for a while, and release, disconnect or the monitor's end undo the
// change. The monitor runs inside the test process, so its lock files carry the test's own pid.
constexpr LONG kClaimTimeout = 10000;

// The pseudo-terminal's line as another tool left it: hardware and software
// flow control, 7 data bits with even parity (a pseudo-terminal of a recent
// kernel keeps 8 bits without parity), 2400 baud.
termios PresetLine(int master) {
    termios tio{};
    EXPECT_EQ(::tcgetattr(master, &tio), 0);
    // CSIZE is a field of several bits, so it is cleared first: CS7 ORed onto CS8 would still read
    // as CS8. Clearing PARODD makes PARENB mean even parity.
    tio.c_cflag &= ~(CSIZE | PARODD);
    tio.c_cflag |= CS7 | PARENB | CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    ::cfsetspeed(&tio, B2400);
    EXPECT_EQ(::tcsetattr(master, TCSANOW, &tio), 0);
    // tcsetattr reports success even when only part of the request was taken, so the line is read
    // back. Callers compare against what the kernel really kept.
    termios now{};
    EXPECT_EQ(::tcgetattr(master, &now), 0);
    return now;
}

// On a pseudo-terminal the master reads and sets the slave's line settings.
termios LineOf(int master) {
    termios tio{};
    EXPECT_EQ(::tcgetattr(master, &tio), 0);
    return tio;
}

// Masks pick out the bits that make a line raw, 8N1 and free of flow control. Other flags may
// differ without failing the check.
void ExpectRaw8N1(const termios& tio, speed_t speed) {
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(::cfgetospeed(&tio), speed);
}

// Compares the four flag words and the output speed. Control characters and the input speed are
// not covered.
void ExpectSameLine(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
}

// The request takes the rate as the four bytes of a DWORD in host order: 115200 is 0x0001C200, so
// 00 C2 01 00 on a little-endian machine.
std::vector<BYTE> BaudInput(DWORD baud) {
    std::vector<BYTE> input(sizeof baud);
    std::memcpy(input.data(), &baud, sizeof baud);
    return input;
}

using qtl::testing::NodeHolder;

// Gives each test its own lock directory and registry file below folder_, so that no lock or
// setting of the machine plays a part.
class MonitorLine : public MonitorWithPrinter {
  protected:
    void SetUp() override {
        // The base class goes first because folder_ comes from it. The variables are then in place
        // before a client connects.
        MonitorWithPrinter::SetUp();
        lockDir_ = folder_ + "/locks";
        ASSERT_EQ(::mkdir(lockDir_.c_str(), 0700), 0);
        ::setenv("QTL_LOCK_DIR", lockDir_.c_str(), 1);
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
    }
    void TearDown() override {
        // The monitor has to end before the directory is checked: a line still open would keep its
        // lock file, and rmdir fails on a directory that is not empty.
        server_.reset();
        std::remove((folder_ + "/registry.reg").c_str());
        std::remove((folder_ + "/registry.reg.lock").c_str());
        EXPECT_EQ(::rmdir(lockDir_.c_str()), 0) << "a lock file was left in " << lockDir_;
        ::unsetenv("QTL_LOCK_DIR");
        ::unsetenv("QTL_REGISTRY");
        MonitorWithPrinter::TearDown();
    }
    std::string LockFile() const { return portlock::LockFilePath(printer_.slave()); }
    // Reads the log anew on each call and looks within single lines, so a text that spans two
    // lines is not found.
    bool EventSays(const std::string& text) const {
        const auto lines = EventLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    std::string Events() const { return qtl::testing::ReadFileText(folder_ + "/events.txt"); }

    std::string lockDir_;
};

TEST_F(MonitorLine, AClaimedLineIsRaw8N1AtTheConfiguredSpeedAndReturnsThereAfterTheClaim) {
    ASSERT_EQ(WritePortLineSettings(u"COM1:", "19200,n,8,1"), ERROR_SUCCESS);
    // The preset speed of 2400 differs from the configured 19200 and the claimed 115200, so each
    // later reading tells which of the three states the line is in.
    const termios preset = PresetLine(printer_.master());
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);

    ASSERT_EQ(first.Claim(a, kClaimTimeout), ERROR_SUCCESS);
    ExpectRaw8N1(LineOf(printer_.master()), B19200);
    ASSERT_EQ(first.IoCtl(a, kIoCtlSerialSetBaudRate, u"", BaudInput(115200), 0).result,
              ERROR_SUCCESS);
    const termios fast = LineOf(printer_.master());
    EXPECT_EQ(::cfgetospeed(&fast), B115200);

    // The end of each kind of claim brings the configured line back.
    ASSERT_EQ(first.Release(a), ERROR_SUCCESS);
    ExpectRaw8N1(LineOf(printer_.master()), B19200);

    ASSERT_EQ(second.Claim(b, kClaimTimeout), ERROR_SUCCESS);
    ASSERT_EQ(second.IoCtl(b, kIoCtlSerialSetBaudRate, u"", BaudInput(115200), 0).result,
              ERROR_SUCCESS);
    // Disconnecting without a release also ends the claim. The first client's handle is still
    // open, so the line goes to the configured 19200 and not back to the preset 2400.
    ASSERT_EQ(second.Disconnect(b).result, ERROR_SUCCESS);
    ExpectRaw8N1(LineOf(printer_.master()), B19200);

    // Stopping the monitor gives the line back as the test left it.
    ASSERT_EQ(first.Claim(a, kClaimTimeout), ERROR_SUCCESS);
    // The speed is changed once more so that stopping has to undo both the claim's 115200 and the
    // configured 19200.
    ASSERT_EQ(first.IoCtl(a, kIoCtlSerialSetBaudRate, u"", BaudInput(115200), 0).result,
              ERROR_SUCCESS);
    server_.reset();
    ExpectSameLine(LineOf(printer_.master()), preset);
}

TEST_F(MonitorLine, ConfiguredFramingAndFlowControlAreSet) {
    ASSERT_EQ(WritePortLineSettings(u"COM1:", "4800,e,7,2,x"), ERROR_SUCCESS);
    RawClient client;
    // Nothing is claimed in this test: connecting alone must apply the settings.
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    // A pseudo-terminal keeps 8 data bits without parity whatever it is
    // told (the framing itself is shown by the unit test of the settings).
    const termios tio = LineOf(printer_.master());
    // Of the two masked bits only CSTOPB may be set: two stop bits from the "2", and no hardware
    // flow control because "x" selects XON/XOFF.
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(::cfgetospeed(&tio), B4800);
}

TEST_F(MonitorLine, ABadLineSettingOpensWithTheDefaultAndIsLogged) {
    ASSERT_EQ(
        registry::Update([](registry::Hive& hive) {
            // The value goes straight into the registry, past WritePortLineSettings, as a
            // hand-edited file would bring it.
            hive.CreateKey(kPortsKeyPath).SetValue(registry::StringValue(u"COM1:", u"fast,n,8,1"));
        }),
        0u);
    // With the line preset to 2400 baud and flow control, the 9600 8N1 expected below can only
    // have been set by the monitor.
    PresetLine(printer_.master());
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    ExpectRaw8N1(LineOf(printer_.master()), B9600);
    EXPECT_TRUE(EventSays("\"COM1:\"=\"fast,n,8,1\"")) << Events();
}

TEST_F(MonitorLine, ANodeHeldByAnotherProgramIsRefusedAtOnceNamingItsPid) {
    {
        NodeHolder flockHolder(printer_.slave());
        RawClient client;
        EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(EventSays("(pid " + std::to_string(flockHolder.pid()) + ")")) << Events();
    }
    {
        // This holder gets no node and is only a living process. The refusal must therefore come
        // from the pid in the lock file.
        NodeHolder lockHolder;
        std::ofstream(LockFile()) << "      " << lockHolder.pid() << "\n";
        RawClient client;
        EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(EventSays("(pid " + std::to_string(lockHolder.pid()) + ") (lock file)"))
            << Events();
        // The monitor leaves a living holder's lock file in place, so the test removes it;
        // otherwise the rmdir in TearDown would fail.
        std::remove(LockFile().c_str());
    }
}

TEST_F(MonitorLine, AStaleLockIsRemovedAndTheNodeHeldWhileOpen) {
    // The child exits at once and is reaped, so its pid names no process any more, not even a
    // zombie, when it goes into the lock file.
    pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);
    std::ofstream(LockFile()) << dead << "\n";

    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    EXPECT_TRUE(EventSays("stale lock file")) << Events();
    EXPECT_EQ(portlock::ReadLockFile(LockFile()).pid, ::getpid());

    // Another open is refused while the monitor holds the node; root may
    // open past TIOCEXCL, but the line is marked exclusive and locked.
    const int other = ::open(printer_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // An ordinary user is stopped by open itself with EBUSY. A privileged one gets a descriptor,
    // and the exclusive mark and the flock are checked through it.
    if (other < 0) {
        EXPECT_EQ(errno, EBUSY);
    } else {
        int exclusive = 0;
        EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        // A flock belongs to the open file description, so this second open conflicts with the
        // monitor's lock even though both live in one process.
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(other);
    }

    ASSERT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);
    EXPECT_EQ(portlock::ReadLockFile(LockFile()).state, portlock::LockState::kNone);
    // Given back: anyone may open the line again.
    const int again = ::open(printer_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(again, 0) << std::strerror(errno);
    // Starts at 1, so that the 0 expected below must come from the ioctl.
    int exclusive = 1;
    EXPECT_EQ(::ioctl(again, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST_F(MonitorLine, ADeviceValueThatIsNoCharacterDeviceIsRefused) {
    const std::string file = folder_ + "/not-a-device";
    const std::string link = folder_ + "/link-to-file";
    std::ofstream(file) << "kept";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    // Each round points the same printer at another path: a regular file, a link to it, and a
    // folder. The log must name the path as configured, also for the link.
    for (const std::string& device : {file, link, folder_}) {
        AddPrinter(u"Talvik QTL7300", device);
        RawClient client;
        EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_BAD_DEVICE) << device;
        EXPECT_TRUE(EventSays(device + " is a")) << Events();
    }
    // The unchanged text shows that the refused file was neither truncated nor written to.
    EXPECT_EQ(qtl::testing::ReadFileText(file), "kept");
    std::remove(link.c_str());
    std::remove(file.c_str());
}

TEST_F(MonitorLine, APortThatCameBackIsOpenedAgainByTheNextClaim) {
    const std::string link = folder_ + "/printer";
    ASSERT_EQ(::symlink(printer_.slave().c_str(), link.c_str()), 0);
    AddPrinter(u"Talvik QTL7300", link);
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    printer_.Close();
    EXPECT_EQ(client.Write(h, {1}).result, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(client.Release(h), ERROR_SUCCESS);
    // The closed pseudo-terminal's number is free for the next one opened on
    // this machine (by any test running meanwhile): the link leads nowhere
    // instead, so that the claim cannot open another test's line.
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink((folder_ + "/gone").c_str(), link.c_str()), 0);
    EXPECT_EQ(client.Claim(h, kClaimTimeout), ERROR_NOT_READY) << "still gone";

    PtyPrinter back;
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(back.slave().c_str(), link.c_str()), 0);
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    EXPECT_EQ(client.Write(h, {7, 8}).result, ERROR_SUCCESS);
    EXPECT_EQ(back.Receive(2), (Bytes{7, 8}));
    EXPECT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);
    ::unlink(link.c_str());
}

}  // namespace
}  // namespace qtl::monitor::testing
