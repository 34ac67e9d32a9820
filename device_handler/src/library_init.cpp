// What the library does when it is loaded into a process and unloaded: the
// process-wide locks exist from the start (function-local statics), the
// settings are read once, and the "USB Ports" list is freed at unload.
// Handles still open at unload are not closed.
#include "settings/settings.h"

namespace {

struct LibraryLifetime {
    LibraryLifetime() { norvik::ReadRegistrySettings(); }
    ~LibraryLifetime() { norvik::FreeUsbPortList(); }
};

const LibraryLifetime g_lifetime;

}  // namespace
