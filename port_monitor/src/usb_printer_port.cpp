// USB printer-class nodes (/dev/usb/lp*): plain reads and writes, no line
// settings; every device control code is refused as not supported by the
// device.
#include "port_device.h"

namespace qtl::monitor {

namespace {

class UsbPrinterPortDevice final : public PortDevice {
  public:
    using PortDevice::PortDevice;

    DWORD IoCtl(DWORD /*code*/, std::u16string_view /*value*/, std::span<const BYTE> /*input*/,
                std::span<BYTE> /*out*/, std::size_t& outLen) override {
        outLen = 0;
        return ERROR_INVALID_FUNCTION;
    }

  protected:
    // The printer class driver may report "readable" with nothing to give.
    bool ZeroReadIsHangUp() const override { return false; }
};

}  // namespace

std::unique_ptr<PortDevice> MakeUsbPrinterPortDevice(int fd, const std::string& path) {
    return std::make_unique<UsbPrinterPortDevice>(fd, path);
}

}  // namespace qtl::monitor
