// Room for open files: a process that runs out of file descriptors fails
// in places that cannot tell why (a printer table that seems to lack the
// printer, a socket that cannot listen). The tools make sure of the room
// they need when they start, and name the shortage where it still happens.
#pragma once

#include <string>

namespace qtl {

// The limit of open files that the tools raise their own soft limit to
// when the hard limit allows (the usual default; select() stays usable).
inline constexpr unsigned long kWantedOpenFiles = 1024;

// Raises the soft RLIMIT_NOFILE towards kWantedOpenFiles (never above the
// hard limit, never lower than it is), then checks that `need` more files
// can be opened. Empty when they can; else what is short, e.g. "only 3 more
// files may be opened (the limit of open files is 7)".
std::string DescriptorShortage(int need);

// What to do about a shortage (or EMFILE): "raise the limit of open files,
// for example with ulimit -n 1024 in the shell that starts it"; for ENFILE,
// what to do about the whole system's.
std::string DescriptorAdvice(int error = 0);

// Whether `error` (an errno value) means that no more files may be opened.
bool IsOutOfDescriptors(int error);

}  // namespace qtl
