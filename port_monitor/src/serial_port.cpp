// Serial lines, USB-serial adapters and pseudo-terminals: termios in raw
// mode, speed set by IOCTL_SERIAL_SET_BAUD_RATE.
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <utility>

#include "port_device.h"

namespace qtl::monitor {

namespace {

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

bool SpeedOf(DWORD baud, speed_t& speed) {
    for (const auto& [rate, value] : kSpeeds) {
        if (rate == baud) {
            speed = value;
            return true;
        }
    }
    return false;
}

class SerialPortDevice final : public PortDevice {
  public:
    using PortDevice::PortDevice;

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
        termios tio{};
        if (::tcgetattr(fd(), &tio) != 0 || ::cfsetspeed(&tio, speed) != 0 ||
            ::tcsetattr(fd(), TCSANOW, &tio) != 0) {
            return DeviceErrorToResult(errno);
        }
        return ERROR_SUCCESS;
    }

  protected:
    bool ZeroReadIsHangUp() const override { return true; }
};

}  // namespace

std::unique_ptr<PortDevice> MakeSerialPortDevice(int fd, const std::string& path, DWORD& error) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = DeviceErrorToResult(errno);
        ::close(fd);
        return nullptr;
    }
    // Raw bytes both ways; a read returns as soon as one byte is there. The
    // speed stays as it is until a client sets it. TCSANOW keeps the bytes
    // already queued in the line.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = DeviceErrorToResult(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SerialPortDevice>(fd, path);
}

}  // namespace qtl::monitor
