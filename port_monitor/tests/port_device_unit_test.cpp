// The write path of a device node with a fake node: a USB printer-class node
// that polls writable but refuses the bytes must be waited for with pauses,
// not asked again in a tight loop, and the printer's status explains the
// failed write.
#include "device_write.h"
#include "port_device.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace qtl::monitor {
namespace {

using namespace std::chrono_literals;

class FakePrinterNode : public PrinterClassNode {
  public:
    // Takes `acceptFirst` bytes, then refuses everything with `error`.
    FakePrinterNode(std::size_t acceptFirst, int error, std::optional<int> status)
        : acceptFirst_(acceptFirst), error_(error), status_(status) {}

    ssize_t WriteSome(std::span<const BYTE> data) override {
        ++writeCalls;
        if (accepted < acceptFirst_) {
            const std::size_t n = std::min(data.size(), acceptFirst_ - accepted);
            accepted += n;
            return static_cast<ssize_t>(n);
        }
        errno = error_;
        return -1;
    }
    // The node always says it is writable.
    short WaitWritable(DeviceClock::time_point) override { return POLLOUT; }
    std::optional<int> Status() override {
        ++statusCalls;
        return status_;
    }

    int writeCalls = 0;
    int statusCalls = 0;
    std::size_t accepted = 0;

  private:
    std::size_t acceptFirst_;
    int error_;
    std::optional<int> status_;
};

constexpr int kOnline = 0x18;  // selected, no error
constexpr int kPaperOut = 0x38;

TEST(PrinterClassWrite, ARefusingNodeIsWaitedForWithPausesAndItsStatusDecides) {
    struct Case {
        const char* what;
        int error;
        std::optional<int> status;
        DWORD expected;
    };
    const Case cases[] = {
        {"paper out", EAGAIN, kPaperOut, ERROR_OUT_OF_PAPER},
        {"offline", EAGAIN, 0x08, ERROR_DEVICE_NOT_AVAILABLE},
        {"error state", EAGAIN, 0x10, ERROR_IO_DEVICE},
        {"nothing to say", EAGAIN, kOnline, ERROR_TIMEOUT},
        {"no status", EAGAIN, std::nullopt, ERROR_TIMEOUT},
        {"failed write, paper out", EPROTO, kPaperOut, ERROR_OUT_OF_PAPER},
        {"failed write, online", EPROTO, kOnline, ERROR_GEN_FAILURE},
    };
    const std::vector<BYTE> data(300, 0x41);
    for (const Case& c : cases) {
        FakePrinterNode node(100, c.error, c.status);
        std::size_t written = 0;
        const auto started = DeviceClock::now();
        const DWORD result = WriteToPrinterClassNode(node, data, 200ms, written);
        const auto took = DeviceClock::now() - started;
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(written, 100u) << c.what;
        EXPECT_EQ(node.statusCalls, 1) << c.what;
        // Bounded: the stall time plus a margin for a loaded machine.
        EXPECT_LT(took, 5s) << c.what;
        // Paced: a spinning loop makes hundreds of thousands of attempts in
        // 200 ms; pauses of up to 50 ms (scaled) make a few hundred at most.
        EXPECT_LT(node.writeCalls, 5000) << c.what;
    }
}

TEST(PrinterClassWrite, ACompleteWriteDoesNotAskForTheStatus) {
    FakePrinterNode node(1000, EAGAIN, kPaperOut);
    const std::vector<BYTE> data(300, 0x41);
    std::size_t written = 0;
    EXPECT_EQ(WriteToPrinterClassNode(node, data, 200ms, written), ERROR_SUCCESS);
    EXPECT_EQ(written, 300u);
    EXPECT_EQ(node.statusCalls, 0);
}

TEST(PrinterClassWrite, AGoneDeviceIsReportedAsSuchWithoutStatus) {
    FakePrinterNode node(0, ENODEV, kPaperOut);
    std::size_t written = 0;
    const std::vector<BYTE> data(3, 0x41);
    EXPECT_EQ(WriteToPrinterClassNode(node, data, 200ms, written), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(node.statusCalls, 0);
}

TEST(LineTermios, FramingAndFlowControlFollowTheSettings) {
    using Parity = LineSettings::Parity;
    using Flow = LineSettings::Flow;
    struct Case {
        LineSettings line;
        tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS
        tcflag_t iflag;  // of IXON | IXOFF | INPCK
        speed_t speed;
    };
    const Case cases[] = {
        {{}, CS8, 0, B9600},
        {{2400, Parity::kEven, 7, 1, Flow::kNone}, CS7 | PARENB, INPCK, B2400},
        {{115200, Parity::kOdd, 5, 2, Flow::kHardware},
         CS5 | PARENB | PARODD | CSTOPB | CRTSCTS,
         INPCK,
         B115200},
        {{19200, Parity::kNone, 6, 1, Flow::kXonXoff}, CS6, IXON | IXOFF, B19200},
    };
    for (const Case& c : cases) {
        // Start from a line another tool left with everything switched on.
        termios tio{};
        tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        tio.c_iflag = IXON | IXOFF | IXANY | ICRNL | INPCK;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_oflag = OPOST;
        ASSERT_TRUE(MakeLineTermios(c.line, tio)) << FormatLineSettings(c.line);
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK), c.iflag);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 1);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    }
}

}  // namespace
}  // namespace qtl::monitor
