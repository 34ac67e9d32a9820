// The monitor against a pseudo-terminal played by the test: a whole session,
// reads that keep the printer's bytes in the device, device control, and a
// device that goes away.
#include <termios.h>

#include <chrono>
#include <thread>

#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"

namespace qtl::monitor::testing {
namespace {

constexpr LONG kClaimTimeout = 10000;

class MonitorSession : public MonitorWithPrinter {
  protected:
    // Reads through the monitor until `n` bytes came (a few seconds at most).
    static Bytes ReadAll(RawClient& client, lm::WireHandle h, std::size_t n,
                         std::uint32_t capacity = 1024) {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            const auto read = client.Read(h, capacity);
            EXPECT_EQ(read.result, ERROR_SUCCESS);
            EXPECT_LE(read.bytes.size(), capacity);
            if (read.result != ERROR_SUCCESS) {
                break;
            }
            out.insert(out.end(), read.bytes.begin(), read.bytes.end());
        }
        return out;
    }
};

TEST_F(MonitorSession, ConnectClaimWriteReadBaudReleaseDisconnect) {
    RawClient client;
    ASSERT_TRUE(client.ok());
    // Printer names compare without regard to case, as on the spooler.
    const auto connected = client.Connect(u"TALVIK qtl7300");
    ASSERT_EQ(connected.result, ERROR_SUCCESS);
    ASSERT_NE(connected.handle, 0u);
    const auto h = connected.handle;
    EXPECT_EQ(server_->service().HandleCount(), 1u);

    EXPECT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);

    const Bytes command = {0x1B, 0x07, 'L', '0', 0x00, 0x0A, 0x0D, 0xFF};
    const auto written = client.Write(h, command);
    EXPECT_EQ(written.result, ERROR_SUCCESS);
    EXPECT_EQ(written.written, static_cast<LONG>(command.size()));
    // Raw mode: the bytes reach the printer unchanged (no CR/LF mapping).
    EXPECT_EQ(printer_.Receive(command.size()), command);

    const Bytes answer = {0x1B, 0x07, 'L', 0x0D, 0x0A, 0x03, 0x11, 0x13};
    printer_.Send(answer);
    EXPECT_EQ(ReadAll(client, h, answer.size()), answer);

    const Bytes baud = {0x00, 0xC2, 0x01, 0x00};  // 115200
    const auto ioctl = client.IoCtl(h, 0x1B0004, u"", baud, 0);
    EXPECT_EQ(ioctl.result, ERROR_SUCCESS);
    EXPECT_TRUE(ioctl.bytes.empty());
    termios tio{};
    ASSERT_EQ(::tcgetattr(printer_.master(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));

    EXPECT_EQ(client.Release(h), ERROR_SUCCESS);
    const auto disconnected = client.Disconnect(h);
    EXPECT_EQ(disconnected.result, ERROR_SUCCESS);
    EXPECT_EQ(disconnected.handle, 0u);
    EXPECT_EQ(server_->service().HandleCount(), 0u);
    // The handle is gone.
    EXPECT_EQ(client.Claim(h, kClaimTimeout), ERROR_INVALID_HANDLE);
}

TEST_F(MonitorSession, ReadIsBoundedByTheCapacityAndReturnsAtOnceWhenNothingCame) {
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);

    const auto nothing = client.Read(h, 1024);
    EXPECT_EQ(nothing.result, ERROR_SUCCESS);
    EXPECT_TRUE(nothing.bytes.empty());

    Bytes answer;
    for (int i = 0; i < 100; ++i) {
        answer.push_back(static_cast<BYTE>(i));
    }
    printer_.Send(answer);
    // Capacity 7: every read brings at most 7 bytes and none is lost.
    EXPECT_EQ(ReadAll(client, h, answer.size(), 7), answer);
    // Capacity 0 asks for nothing and gets nothing.
    printer_.Send({0x42});
    const auto empty = client.Read(h, 0);
    EXPECT_EQ(empty.result, ERROR_SUCCESS);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(ReadAll(client, h, 1), Bytes{0x42});
}

// The load-mode switch closes the port and opens it again: what the printer
// sent meanwhile must still be there.
TEST_F(MonitorSession, UnreadBytesSurviveClosingAndReopeningThePort) {
    const Bytes answer = ToBytes("\x1b\x07L");
    {
        RawClient client;
        const auto h = client.Connect(u"Talvik QTL7300").handle;
        ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
        EXPECT_EQ(client.Write(h, ToBytes("\x1b\x07L0")).result, ERROR_SUCCESS);
        EXPECT_EQ(printer_.Receive(4).size(), 4u);
        printer_.Send(answer);
        EXPECT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);  // last user: the port closes
    }
    RawClient again;
    const auto h = again.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    ASSERT_EQ(again.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    EXPECT_EQ(ReadAll(again, h, answer.size()), answer);
}

TEST_F(MonitorSession, RefusedCallsAnswerWindowsCodes) {
    AddPrinter(u"Not plugged in", folder_ + "/no-such-node");
    AddPrinter(u"No device", "");
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    const lm::WireHandle unknown = h ^ 0x5A5A;

    EXPECT_EQ(client.Connect(u"Unknown printer").result, ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(client.Connect(u"Not plugged in").result, ERROR_NOT_READY);
    EXPECT_EQ(client.Connect(u"No device").result, ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(client.Claim(unknown, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(client.Release(unknown), ERROR_INVALID_HANDLE);
    EXPECT_EQ(client.Write(unknown, {1}).result, ERROR_INVALID_HANDLE);
    EXPECT_EQ(client.Read(unknown, 10).result, ERROR_INVALID_HANDLE);
    EXPECT_EQ(client.IoCtl(unknown, 0x1B0004, u"", {0, 0xC2, 1, 0}, 0).result,
              ERROR_INVALID_HANDLE);
    const auto unknownDisconnect = client.Disconnect(unknown);
    EXPECT_EQ(unknownDisconnect.result, ERROR_INVALID_HANDLE);
    EXPECT_EQ(unknownDisconnect.handle, unknown);

    // The two procedures without a name exist and decline.
    const auto two = client.Unnamed2(h);
    EXPECT_EQ(two.result, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(two.handle, h);
    EXPECT_EQ(client.Unnamed7(h), ERROR_NOT_SUPPORTED);

    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    EXPECT_EQ(client.IoCtl(h, 0x1B0050, u"", {}, 4).result, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(client.IoCtl(h, 0x1B0004, u"", {0x00, 0xC2}, 0).result, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(client.IoCtl(h, 0x1B0004, u"", {0x01, 0x02, 0x03, 0x00}, 0).result,
              ERROR_INVALID_PARAMETER);
    // Zero bytes to write is no error and sends nothing.
    const auto none = client.Write(h, {});
    EXPECT_EQ(none.result, ERROR_SUCCESS);
    EXPECT_EQ(none.written, 0);
}

TEST_F(MonitorSession, AWriteThatStallsEndsWithTheTimeoutAndThePartialCount) {
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    // The printer reads nothing: the terminal's buffers fill up.
    const Bytes big(256 * 1024, 0x55);
    const auto written = client.Write(h, big);
    EXPECT_EQ(written.result, ERROR_TIMEOUT);
    EXPECT_GT(written.written, 0);
    EXPECT_LT(written.written, static_cast<LONG>(big.size()));
    // Exactly the counted bytes reached the printer.
    const Bytes arrived = printer_.Receive(big.size(), 200);
    EXPECT_EQ(arrived.size(), static_cast<std::size_t>(written.written));
}

TEST_F(MonitorSession, AVanishedDeviceBreaksReadsAndTheNextConnectWaitsForIt) {
    // The printer is reached through a link of its own: a pseudo-terminal
    // that a test running beside this one opens may get the freed slave
    // number, but never the link.
    const std::string link = folder_ + "/printer";
    ASSERT_EQ(::symlink(printer_.slave().c_str(), link.c_str()), 0);
    AddPrinter(u"Talvik QTL7300", link);
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    printer_.Close();  // the pseudo-terminal and its slave node go away
    ::unlink(link.c_str());
    EXPECT_EQ(client.Read(h, 1024).result, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(client.Write(h, {1, 2}).result, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_NOT_READY);
    EXPECT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);
}

}  // namespace
}  // namespace qtl::monitor::testing
