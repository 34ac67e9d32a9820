// One logical line of a registry file (continuation lines already joined):
// a key header, a key deletion, a value, a value deletion, or broken.
#pragma once

#include <string>
#include <string_view>

#include "qtl/registry.h"

namespace qtl::registry::detail {

struct Entry {
    enum class Kind { Key, DeleteKey, Value, DeleteValue, Broken };
    Kind kind = Kind::Broken;
    std::u16string path;  // Key, DeleteKey: the canonical path
    Value value;          // Value: name, type and data; DeleteValue: the name
};

// `line` is trimmed, not empty and not a comment. With `eightBitText` (a
// "REGEDIT4" file) the hex data of text types is 8-bit text, else UTF-16LE.
Entry ParseEntry(std::u16string_view line, bool eightBitText);

}  // namespace qtl::registry::detail
