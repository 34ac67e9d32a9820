// The search for the reference file (*.ref) that lists the printer's setting
// parameters, in the folder of the chosen settings file.
#pragma once

#include <optional>
#include <string>

namespace qtlloader {

// The path of the first reference file in `folder`: the folder, "/" and the
// file's name, joined as they are (a folder "/" gives "//name.ref"). Of
// several, the first by name (byte order) is taken, so the choice does not
// depend on the file system's order. Names end in ".ref" in any letter case,
// as on the system the files come from; only regular files (or links to
// them) count. None when there is none or the folder cannot be read.
std::optional<std::u16string> FindReferenceFile(const std::u16string& folder);

}  // namespace qtlloader
