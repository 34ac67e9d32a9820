/*
 * Looks up an error code in a fixed table and returns a full sentence to show to the user. The
 * table is constant and the lookup keeps no state, so calls do not affect one another. An empty
 * result means that the table has no wording for the code; it does not mean success, since code 0
 * has a sentence of its own.
 */
#include "qtl/error_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qtl {

namespace {

// Our own wording for each code, written for a service technician.
constexpr std::array<std::pair<DWORD, const char*>, 41> kTexts{{
    {0, "The operation completed successfully."},
    {1, "The function is not supported by this device."},
    {2, "The file or value was not found."},
    {3, "The path was not found."},
    {4, "No more files can be opened: the limit of open files is reached."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory to complete the operation."},
    {13, "The data is not valid."},
    {14, "There is not enough memory to complete the operation."},
    {21, "The device is not ready."},
    {24, "The length of the data or name is not valid."},
    {28, "The printer is out of paper: load paper, then try again."},
    {31, "The device does not work as it should; see the port monitor's log."},
    {32, "The printer's port or the file is in use by another program."},
    {50, "The request is not supported."},
    {82, "The file cannot be created."},
    {87, "A parameter is not valid."},
    {112, "There is not enough space on the disk."},
    {122, "The buffer is too small for the data."},
    {124, "The level of information asked for is not supported."},
    {170, "The device is busy: it is already claimed."},
    {234, "More data is available than the buffer can hold."},
    {258, "The wait timed out."},
    {259, "No more data is available."},
    {1018, "The registry key has been deleted; open it again."},
    {1113, "The text cannot be converted to another character set."},
    {1117, "The printer reports an error: check it (cover, paper path), then try again."},
    {1167,
     "The printer is not connected: its device node has gone. Check the cable and reconnect."},
    {1200, "The device named is not a device node (a serial line or a printer node)."},
    {1460, "The operation timed out before all data was transferred."},
    {1702, "The connection to the port monitor is not set up."},
    {1722, "The port monitor is not available: nothing is listening at its endpoint."},
    {1723,
     "The port monitor refused the connection: too many connections. Close programs that use "
     "the printers, then try again."},
    {1726, "The call to the port monitor failed: the connection was lost."},
    {1775, "No port connection was given for the call."},
    {1780, "A required argument of the call is missing."},
    {1801, "The printer name is not valid: no such printer is installed."},
    {1816, "There are not enough resources to complete the operation."},
    {4319, "The printer is offline: put it online, then try again."},
    {0xFFFFFFFFu, "The wait failed."},
}};

}  // namespace

// Code 28 gives the sentence about loading paper, while 7 has no row and gives an empty string.
// The sentences end with a full stop, so a message built around one should not add another.
std::string SystemErrorText(DWORD code) {
    // The scan takes the first row that matches, so the rows need no sorting, but a second row for
    // the same code would never be reached. A new row also needs the array's size raised, or the
    // table does not compile.
    const auto it = std::find_if(kTexts.begin(), kTexts.end(),
                                 [code](const auto& entry) { return entry.first == code; });
    // The text becomes a std::string here, which must not be built from a null pointer, so each
    // row needs a text.
    return it != kTexts.end() ? it->second : "";
}

}  // namespace qtl
