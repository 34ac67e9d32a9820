// The file types that are downloaded, by name and by extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carrow_api.h"

namespace qtlops {

// "mod", "frm", "fnt", "tbf", "pga" or "msr", in any letter case.
std::optional<DLFileType> DownloadTypeFromName(std::string_view name);
// The type of a file by its extension (.MOD .FRM .FNT .TBF .PGA .MSR, any
// letter case); none for any other extension or none at all.
std::optional<DLFileType> DownloadTypeFromPath(std::string_view path);
// ".MOD" for DL_MOD and so on; "" for a type that is not downloaded.
std::string_view ExtensionOf(DLFileType type);
// "mod" for DL_MOD and so on; "" for a type that is not downloaded.
std::string_view NameOf(DLFileType type);

// The types that are downloaded, from the module-type table, for messages
// and the completion: their extensions (".MOD") or names ("mod") joined by
// `separator`, the last one by `last` (".MOD, .FRM, ... or .MSR").
enum class TypeWord { Extension, Name };
std::string DownloadTypeList(TypeWord word, std::string_view separator, std::string_view last);

}  // namespace qtlops
