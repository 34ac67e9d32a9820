/*
 * Reads the monitor's idle time from the registry and returns it as a scaled duration, with zero
 * kept apart to mean no time limit.
 */
#include "idle_setting.h"

#include <string_view>

#include "qtl/registry.h"
#include "qtl/time_scale.h"

namespace qtl::monitor {

namespace {

constexpr std::u16string_view kMonitorKey =
    u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";

}  // namespace

std::chrono::milliseconds ConfiguredIdleTimeout() {
    DWORD seconds = kDefaultIdleSeconds;
    const registry::Hive hive = registry::Load();
    if (const registry::Key* key = hive.FindKey(kMonitorKey); key != nullptr) {
        if (const registry::Value* value = key->FindValue(u"IdleTimeout"); value != nullptr) {
            // A value that does not read as a dword counts as the default.
            seconds = registry::AsDword(*value).value_or(kDefaultIdleSeconds);
        }
    }
    // Must come before the scaling: the lower bound of 1 ms below would turn "never" into "almost
    // at once".
    if (seconds == 0) {
        return std::chrono::milliseconds{0};
    }
    const auto real = std::chrono::ceil<std::chrono::milliseconds>(
        ScaledDuration(static_cast<double>(seconds) * 1000.0));
    // A scale that rounds it to nothing still means "end when idle".
    return std::max(real, std::chrono::milliseconds{1});
}

}  // namespace qtl::monitor
