// A serial port's line settings as Windows keeps them: the value <PORT>
// (for example "COM1:") of
//   HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Ports
// holds the text "speed,parity,data bits,stop bits[,flow]": "9600,n,8,1",
// parity n, e or o, 5 to 8 data bits, 1 or 2 stop bits, and an optional
// ",x" for XON/XOFF or ",p" for hardware (RTS/CTS) flow control. A port
// without a value uses 9600,n,8,1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qtl/win_types.h"

namespace qtl {

inline constexpr char16_t kPortsKeyPath[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

struct LineSettings {
    enum class Parity { kNone, kEven, kOdd };
    enum class Flow { kNone, kXonXoff, kHardware };

    DWORD baud = 9600;
    Parity parity = Parity::kNone;
    int dataBits = 8;
    int stopBits = 1;
    Flow flow = Flow::kNone;

    bool operator==(const LineSettings&) const = default;
};

// The text of settings ("9600,n,8,1", "115200,e,7,2,x").
std::string FormatLineSettings(const LineSettings& settings);
// Parses the text (blanks around the fields and letter case do not matter).
// A speed that is not one of the standard line speeds is refused.
std::optional<LineSettings> ParseLineSettings(std::string_view text);

struct PortLineSettings {
    LineSettings settings;  // the default when the value is missing or bad
    // Empty, or what was wrong with the value ("COM1:" = "9600,q,8,1": ...).
    std::string problem;
};

// The settings configured for a port, read from the registry file.
PortLineSettings ReadPortLineSettings(std::u16string_view port);
// Stores the text for the port (it must parse). 0, 87 for a bad text, or the
// registry's error code.
DWORD WritePortLineSettings(std::u16string_view port, std::string_view text);

}  // namespace qtl
