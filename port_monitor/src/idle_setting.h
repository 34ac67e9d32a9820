// How long a monitor started on demand (by a tool or by systemd) waits
// without any client before it ends: the value "IdleTimeout" (dword,
// seconds; 0 = never) of the monitor's registry key, default 300.
#pragma once

#include <chrono>

namespace qtl::monitor {

inline constexpr unsigned kDefaultIdleSeconds = 300;

// The configured idle time as a real duration (through the time scale);
// zero when the monitor is to wait for ever.
std::chrono::milliseconds ConfiguredIdleTimeout();

}  // namespace qtl::monitor
