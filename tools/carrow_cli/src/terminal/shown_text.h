// Text from outside (printer names, ports, identifiers, paths) as carrow shows
// it to people: control characters made visible. JSON keeps the text as it is.
#pragma once

#include <string>
#include <string_view>

#include "qtl/text.h"
#include "qtl/visible_text.h"

namespace carrow_cli {

inline std::string Shown(std::string_view text) {
    return qtl::VisibleText(text);
}

inline std::string Shown(std::u16string_view text) {
    return qtl::VisibleText(qtl::Utf16ToUtf8(text));
}

}  // namespace carrow_cli
