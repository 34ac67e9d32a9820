// The whole stack for end-to-end tests of the download library: a virtual
// printer (qtl-printer-sim) on a pseudo-terminal, the port monitor
// (qtl-monitor) that owns it, a printer table that names the printer's link
// under several port names, and libcarrow.so loaded the way the program loads
// it. Everything lives in a temporary folder; time is scaled by the tests'
// QTL_TIME_SCALE.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "carrow_api.h"
#include "printer_sim/testing/sim_process.h"
#include "qtl/testing/monitor_process.h"

namespace carrow::e2e {

// The exports of libcarrow.so, bound by name.
struct CarrowLibrary {
    decltype(&::Download) Download = nullptr;
    decltype(&::GetQTLVersion) GetQTLVersion = nullptr;
    decltype(&::LoadSettings) LoadSettings = nullptr;
    decltype(&::fnQTLCarrow) fnQTLCarrow = nullptr;
    std::atomic<float>* progress = nullptr;
    std::atomic<const char16_t*>* status = nullptr;
    // The library's log ("Carrow.log" in the folder the library was loaded in).
    std::string logPath;
};

// Loads libcarrow.so once per process, in a temporary folder of its own that
// becomes the current folder, with QTL_REGISTRY, QTL_RUNTIME_DIR,
// QTL_EVENTLOG and QTL_DEBUG_OUTPUT pointing into it. When the library
// cannot be loaded, CarrowLoadError() says why and Stack::Start fails.
const CarrowLibrary& Carrow();
const std::string& CarrowLoadError();
// The process's temporary folder.
const std::string& ProcessFolder();

// The printers of the table, all on the virtual printer's link.
inline constexpr char16_t kUsbPrinter[] = u"Talvik USB";                  // port "USB001"
inline constexpr char16_t kComPrinter[] = u"Talvik COM";                  // port "COM1:"
inline constexpr char16_t kLptPrinter[] = u"Talvik LPT";                  // port "LPT1:"
inline constexpr char16_t kLowerUsbPrinter[] = u"Talvik lower-case USB";  // port "usb001"

// One virtual printer and one port monitor, started for a test.
class Stack {
  public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() { Stop(); }

    // Starts the printer with `simArgs`, writes the printer table and starts
    // the monitor. False with the reason in Error() when something does not
    // come up.
    bool Start(const std::vector<std::string>& simArgs = {});
    // Stops the monitor and the printer (idempotent).
    void Stop();

    const std::string& Error() const { return error_; }
    qtl::sim::testing::SimProcess& Printer() { return printer_; }
    // The bytes the printer has received so far.
    std::string Received() const { return printer_.Received(); }
    // The bytes the printer has received once at least `count` have come
    // (the last write of an operation may still be on its way) and the line
    // has been quiet for a moment after them.
    std::string Received(std::size_t count) const;
    // Line speed of the printer's terminal as the host last set it (B0 ... B4000000).
    unsigned TerminalSpeed() const;
    // What the library logged since Start().
    std::string NewLog() const;

  private:
    std::string folder_;
    qtl::sim::testing::SimProcess printer_;
    qtl::testing::MonitorProcess monitor_;
    std::size_t logStart_ = 0;
    std::string error_;
};

// "1B 07 4C 30" for the bytes.
std::string Hex(const std::string& bytes);
// Writes `size` bytes (byte i = 'a' + i % 26) to a file in the process's
// folder and returns its path as UTF-16; `bytes` receives the content.
std::u16string MakeFile(const std::string& name, std::size_t size, std::string* bytes = nullptr);

}  // namespace carrow::e2e
