// The path a file's name leads to, links resolved, as the kernel names the
// file once it is found.
#pragma once

#include <string>

namespace qtl {

// The resolved path of `path`, or `path` itself when it cannot be found.
// Unlike realpath(3) it asks the kernel for the name of the file it looked
// up (an O_PATH descriptor, which never opens a device or waits on a FIFO),
// so that it works the same under device stand-ins that replace realpath
// (umockdev's preload library, whose realpath fails on emulated nodes).
std::string ResolvedPath(const std::string& path);

}  // namespace qtl
