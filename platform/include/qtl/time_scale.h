// The one clock of the system. Every fixed wait, pause, poll interval and
// time-out is given in milliseconds of "system time" and goes through here,
// where it is multiplied by QTL_TIME_SCALE (a positive number, default 1).
// Tests set it to, say, 0.02 so that a 30 s download takes well under a second;
// nothing else changes with it.
#pragma once

#include <chrono>

#include "qtl/win_types.h"

namespace qtl {

// The factor read from QTL_TIME_SCALE once per process; 1 when the variable is
// absent or not a positive finite number.
double TimeScale();

// Real duration of a wait of `ms` system milliseconds.
std::chrono::nanoseconds ScaledDuration(double ms);

// Monotonic time in system milliseconds (real milliseconds divided by the
// scale), so that elapsed times reported by the system match its waits.
double SystemMilliseconds();

}  // namespace qtl
