/*
 * Fills the process-wide settings from the port monitor's registry key. Three numbers, the replay
 * path and the USB port list are read in turn, and a failed query affects only its own value: a
 * number gets its default, the path stays empty, the list stays unset. Only a key that cannot be
 * opened ends the reading early.
 */
#include <cstring>
#include <vector>

#include "qtl/event_log.h"
#include "qtl/kernel.h"
#include "qtl/registry.h"
#include "settings/settings.h"
#include "trace.h"

namespace norvik {

namespace {

// Reads a 4-byte number into `value`; a missing value or one longer than four
// bytes sets `fallback`. Only the size matters, not the registry type.
void QueryNumber(HKEY key, const char16_t* name, DWORD& value, DWORD fallback) {
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS) {
        value = fallback;
    }
}

// Splits a REG_MULTI_SZ value (UTF-16LE, texts ended by zeros, the list by an
// empty text) into its texts.
std::vector<std::u16string> SplitMultiString(const std::vector<BYTE>& bytes) {
    std::vector<std::u16string> texts;
    std::u16string current;
    // Two bytes make one character, and an odd last byte is left out. The units A, B, 0, C, 0, 0
    // give the texts "AB" and "C".
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c != 0) {
            current.push_back(c);
        } else if (current.empty()) {
            break;
        } else {
            texts.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next text
            // is gathered.
            current.clear();
        }
    }
    // Keeps the last text of a list whose ending zeros are missing.
    if (!current.empty()) {
        texts.push_back(std::move(current));
    }
    return texts;
}

void ReadUsbPorts(HKEY key, Settings& settings) {
    // Dropping the old list first means that each early return below leaves it unset.
    FreeUsbPortList();
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer this query only reports the size to allocate.
    if (RegQueryValueExW(key, u"USB Ports", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
        return;
    }
    std::vector<BYTE> buffer(size, 0);
    if (RegQueryValueExW(key, u"USB Ports", nullptr, &type, buffer.data(), &size) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ) {
        return;
    }
    // The second query reports how many bytes it delivered; unused ones are cut off.
    buffer.resize(size);
    settings.usbPorts = SplitMultiString(buffer);
    settings.hasUsbPorts = true;
}

}  // namespace

void ReadRegistrySettings() {
    Settings& settings = GlobalSettings();
    // The path has no default to fall back on, so it is cleared before anything can fail.
    settings.readFile.clear();

    HKEY key = nullptr;
    const LONG opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        // Registry calls return their error instead of setting the thread's error code, from which
        // ReportToEventLog takes the number it appends.
        SetLastError(static_cast<DWORD>(opened));
        ReportToEventLog(EVENTLOG_ERROR_TYPE, "Cannot get trace level out of registry");
        return;
    }

    QueryNumber(key, u"TraceLevel", settings.traceLevel, kDefaultTraceLevel);
    QueryNumber(key, u"WaitTimeRead", settings.waitTimeRead, kDefaultWaitTimeRead);
    QueryNumber(key, u"MaxNoOfReadQueueEntries", settings.maxNoOfReadQueueEntries,
                kDefaultMaxNoOfReadQueueEntries);

    char path[kReadFileBufferSize] = {};
    DWORD size = sizeof path;
    if (RegQueryValueExA(key, "ReadFile", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
        ERROR_SUCCESS) {
        // The registry may hold text without an ending zero. Shorter values are ended by the
        // zero-filled array; one that fills all 256 bytes loses its last byte here.
        path[sizeof path - 1] = '\0';
        settings.readFile = path;
    }

    ReadUsbPorts(key, settings);
    RegCloseKey(key);
}

}  // namespace norvik
