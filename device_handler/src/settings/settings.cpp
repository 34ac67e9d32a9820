/*
 * Holds the one Settings object, built with its defaults on first use, and empties its port list.
 */
#include "settings/settings.h"

namespace norvik {

Settings& GlobalSettings() {
    static Settings settings;
    return settings;
}

void FreeUsbPortList() {
    Settings& settings = GlobalSettings();
    settings.usbPorts.clear();
    settings.usbPorts.shrink_to_fit();
    settings.hasUsbPorts = false;
}

}  // namespace norvik
