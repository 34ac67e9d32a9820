// USB printer-class nodes (/dev/usb/lp*): plain reads and writes, no line
// settings; every device control code is refused as not supported by the
// device. A write that stalls or fails asks the printer for its port status,
// so that paper out, offline and error states get results of their own.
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

    DWORD WriteBytes(std::span<const BYTE> data, DeviceClock::duration stall,
                     std::size_t& written) override {
        FdNode node(fd());
        return WriteToPrinterClassNode(node, data, stall, written);
    }
};

}  // namespace

std::unique_ptr<PortDevice> MakeUsbPrinterPortDevice(UniqueFd fd, const std::string& path) {
    return std::make_unique<UsbPrinterPortDevice>(std::move(fd), path);
}

}  // namespace qtl::monitor
