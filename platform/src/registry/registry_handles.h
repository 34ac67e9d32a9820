// The table of open registry keys. A handle is a number, never reused, so a
// closed or made-up handle is found out instead of being followed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qtl/registry.h"

namespace qtl::registry::detail {

struct OpenKey {
    std::u16string path;  // canonical full path, fixed when opened
    DWORD access = 0;     // granted KEY_... rights
    // The key as it was when opened or last written through this handle.
    std::mutex mutex;
    std::vector<Value> values;
    std::vector<std::u16string> subkeys;
};

HKEY AddHandle(std::shared_ptr<OpenKey> key);
// Null when `handle` is not an open handle.
std::shared_ptr<OpenKey> FindHandle(HKEY handle);
bool RemoveHandle(HKEY handle);

}  // namespace qtl::registry::detail
