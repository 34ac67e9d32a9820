// Serial lines, USB-serial adapters and pseudo-terminals: termios, set up
// completely from the port's configured line settings when the node is
// opened; IOCTL_SERIAL_SET_BAUD_RATE changes the speed for the connection
// holding the claim. When the last claim ends the configured settings
// return; when the node is closed, the settings it had before it was opened.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "port_device.h"
#include "qtl/format.h"

namespace qtl::monitor {

namespace {

// Pairs each supported rate with its termios constant, since on Linux the constant is a code and
// not the number itself. A rate missing here is refused, in the configured line and in a request
// alike.
constexpr std::array<std::pair<DWORD, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// Needs an exact match: 9600 yields B9600, while 9601 returns false and leaves `speed` as it was.
bool SpeedOf(DWORD baud, speed_t& speed) {
    for (const auto& [rate, value] : kSpeeds) {
        if (rate == baud) {
            speed = value;
            return true;
        }
    }
    return false;
}

tcflag_t DataBitsFlag(int bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

}  // namespace

// Changes `tio` in place, so the caller passes in what the driver reported and fields not set here
// survive. An unlisted rate returns false before `tio` is touched. For 9600 baud, 7 data bits,
// even parity and one stop bit it sets CS7, PARENB and INPCK and leaves PARODD and CSTOPB clear.
bool MakeLineTermios(const LineSettings& line, termios& tio) {
    speed_t speed = 0;
    if (!SpeedOf(line.baud, speed)) {
        return false;
    }
    ::cfmakeraw(&tio);
    // cfmakeraw leaves IXOFF, IXANY and INPCK alone, so what an earlier user of the line set is
    // cleared here.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // The size bits must go first: cfmakeraw has set CS8, which on Linux covers all CSIZE bits, so
    // adding CS7 to it would still mean eight bits.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CLOCAL | CREAD | DataBitsFlag(line.dataBits);
    if (line.parity != LineSettings::Parity::kNone) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (line.parity == LineSettings::Parity::kOdd) {
            tio.c_cflag |= PARODD;
        }
    }
    if (line.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    if (line.flow == LineSettings::Flow::kXonXoff) {
        tio.c_iflag |= IXON | IXOFF;
    } else if (line.flow == LineSettings::Flow::kHardware) {
        tio.c_cflag |= CRTSCTS;
    }
    // A blocking read returns as soon as one byte is there, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0;
}

namespace {

// Sets the line and reads it back: a driver may take the call and keep
// another speed. TCSANOW keeps the bytes already queued in the line.
bool ApplyLine(int fd, const LineSettings& line) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0 || !MakeLineTermios(line, tio) ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    termios now{};
    return ::tcgetattr(fd, &now) == 0 && ::cfgetospeed(&now) == ::cfgetospeed(&tio);
}

// A speed set through IoCtl goes to the driver only and never into `configured_`, which is why
// reapplying `configured_` undoes it.
class SerialPortDevice final : public PortDevice {
  public:
    SerialPortDevice(UniqueFd fd, std::string path, const termios& original,
                     LineSettings configured)
        : PortDevice(std::move(fd), std::move(path)),
          original_(original),
          configured_(configured) {}

    // Runs before the base class part is destroyed, so the descriptor is still open for both
    // calls.
    ~SerialPortDevice() override {
        ::tcsetattr(fd(), TCSANOW, &original_);
        ::ioctl(fd(), TIOCNXCL);
    }

    // The input starts with the rate as a DWORD. Shorter input or an unlisted rate is refused
    // before the line is touched; bytes after the DWORD are ignored.
    DWORD IoCtl(DWORD code, std::u16string_view /*value*/, std::span<const BYTE> input,
                std::span<BYTE> /*out*/, std::size_t& outLen) override {
        outLen = 0;
        if (code != kIoCtlSerialSetBaudRate) {
            return ERROR_INVALID_FUNCTION;
        }
        DWORD baud = 0;
        speed_t speed = 0;
        if (input.size() < sizeof baud) {
            return ERROR_INVALID_PARAMETER;
        }
        std::memcpy(&baud, input.data(), sizeof baud);
        if (!SpeedOf(baud, speed)) {
            return ERROR_INVALID_PARAMETER;
        }
        // Reading, changing and writing back must be one step, or ClaimsEnded could run in between
        // and have its settings overwritten from the older copy.
        std::lock_guard lock(lineLock_);
        termios tio{};
        if (::tcgetattr(fd(), &tio) != 0 || ::cfsetspeed(&tio, speed) != 0 ||
            ::tcsetattr(fd(), TCSANOW, &tio) != 0) {
            return DeviceErrorToResult(errno);
        }
        return ERROR_SUCCESS;
    }

    void ClaimsEnded() override {
        std::lock_guard lock(lineLock_);
        ApplyLine(fd(), configured_);
    }

  protected:
    // With VMIN at 1, a read does not return zero bytes just because the line is idle.
    bool ZeroReadIsHangUp() const override { return true; }

  private:
    const termios original_;
    const LineSettings configured_;
    std::mutex lineLock_;  // one change of the line settings at a time
};

}  // namespace

// Takes over `fd`, so a null return also closes it. Refused settings are not yet a failure: the
// defaults are tried next and a note records the change; only when those fail too is the error
// set.
std::unique_ptr<PortDevice> MakeSerialPortDevice(UniqueFd fd, const std::string& path,
                                                 const LineSettings& line,
                                                 DeviceOpenOutcome& outcome) {
    termios original{};
    if (::tcgetattr(fd.get(), &original) != 0) {
        outcome.error = DeviceErrorToResult(errno);
        outcome.detail =
            Format("%s: the line settings cannot be read: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // Nobody else may open the line while the monitor has it (root excepted).
    ::ioctl(fd.get(), TIOCEXCL);
    LineSettings configured = line;
    if (!ApplyLine(fd.get(), configured)) {
        outcome.notes.push_back(
            Format("%s does not take the configured line settings %s; it is "
                   "set to %s instead",
                   path.c_str(), FormatLineSettings(configured).c_str(),
                   FormatLineSettings(LineSettings{}).c_str()));
        // The device is given the settings that were accepted, so ClaimsEnded does not go back to
        // the refused ones.
        configured = LineSettings{};
        if (!ApplyLine(fd.get(), configured)) {
            outcome.error = DeviceErrorToResult(errno);
            outcome.detail = Format("%s: the line cannot be set to %s: %s", path.c_str(),
                                    FormatLineSettings(configured).c_str(), std::strerror(errno));
            ::tcsetattr(fd.get(), TCSANOW, &original);
            ::ioctl(fd.get(), TIOCNXCL);
            return nullptr;
        }
    }
    return std::make_unique<SerialPortDevice>(std::move(fd), path, original, configured);
}

}  // namespace qtl::monitor
