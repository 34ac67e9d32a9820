// The device handler's tunable values, read once when the library is loaded
// from the port monitor's registry key.
#pragma once

#include <string>
#include <vector>

#include "qtl/win_types.h"

namespace norvik {

// HKEY_LOCAL_MACHINE subkey that holds the settings.
inline constexpr const char16_t* kSettingsKey =
    u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";

inline constexpr DWORD kDefaultTraceLevel = 0;
inline constexpr DWORD kDefaultWaitTimeRead = 100;
inline constexpr DWORD kDefaultMaxNoOfReadQueueEntries = 500;
inline constexpr std::size_t kReadFileBufferSize = 256;

struct Settings {
    DWORD traceLevel = kDefaultTraceLevel;
    // Poll interval of the read thread while a PrtRead waits (ms).
    DWORD waitTimeRead = kDefaultWaitTimeRead;
    // Capacity of each handle's read queue.
    DWORD maxNoOfReadQueueEntries = kDefaultMaxNoOfReadQueueEntries;
    // Replay file: when not empty, every port read takes the next line of it.
    std::string readFile;
    // Port-name prefixes that count as USB-like besides "USB" and "BTH";
    // absent when the value is missing, empty or not a multi-string.
    bool hasUsbPorts = false;
    std::vector<std::u16string> usbPorts;
};

// The process-wide settings. Written only by ReadRegistrySettings (at load);
// read without a lock afterwards.
Settings& GlobalSettings();

// Reads the settings from the registry. On a key that cannot be opened or
// created, all settings keep their defaults and one event-log error entry
// "Cannot get trace level out of registry" is written.
void ReadRegistrySettings();

// Frees the "USB Ports" list (library unload).
void FreeUsbPortList();

}  // namespace norvik
