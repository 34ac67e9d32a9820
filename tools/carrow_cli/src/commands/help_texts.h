// carrow's help texts, kept once in docs/carrow-help.txt for `carrow help`
// and the manual page, with what the program knows filled in: the module
// types of the module-type table and the library's settle waits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace carrow_cli {

struct HelpText {
    std::string name;     // "download"
    std::string heading;  // its heading in the manual page; empty: help only
    std::string text;     // starts with an empty line, ends with a line's end
};

// The texts in the order of the file.
const std::vector<HelpText>& HelpTexts();
// The text `name`; empty for a name the file lacks.
const std::string& HelpTextOf(std::string_view name);

}  // namespace carrow_cli
