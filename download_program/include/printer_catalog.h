// Where the printer list comes from: the printers the system knows and
// whether it has a default printer.
#pragma once

#include <string>
#include <vector>

namespace qtlloader {

class PrinterCatalog {
  public:
    virtual ~PrinterCatalog() = default;
    // Names of the installed printers and printer connections, in the
    // system's order.
    virtual std::vector<std::u16string> PrinterNames() = 0;
    virtual bool HasDefaultPrinter() = 0;
    // The device node that the printer's port monitor opens (UTF-8); empty
    // when unknown. Named in the advice after an access-denied failure.
    virtual std::string DeviceNode(const std::u16string& printer) = 0;
    // Whether the printer's port is a USB port (an operation's waits are
    // others then).
    virtual bool OnUsbPort(const std::u16string& /*printer*/) { return false; }
    // A warning that the table has lines that cannot be read (naming their
    // numbers), so a printer may be missing from the list; empty when none.
    virtual std::string TableWarning() { return {}; }
};

// The printers of the spooler stand-in (the printer table of the registry).
class SpoolerPrinterCatalog : public PrinterCatalog {
  public:
    std::vector<std::u16string> PrinterNames() override;
    bool HasDefaultPrinter() override;
    std::string DeviceNode(const std::u16string& printer) override;
    bool OnUsbPort(const std::u16string& printer) override;
    std::string TableWarning() override;
};

}  // namespace qtlloader
