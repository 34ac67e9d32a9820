/*
 * Picks the reference file of a folder: the regular file with the extension ".ref", in any letter
 * case, whose name sorts first. A folder that cannot be opened and one without such a file both
 * give no result.
 */
#include "reference_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "qtl/text.h"

namespace qtlloader {

namespace {

bool HasReferenceExtension(const std::string& name) {
    constexpr std::u16string_view kExtension = u".ref";
    // A file called just ".ref" has nothing before the extension and does not count.
    if (name.size() <= kExtension.size()) {
        return false;
    }
    return qtl::EqualsIgnoreCase(qtl::Utf8ToUtf16(name.substr(name.size() - kExtension.size())),
                                 kExtension);
}

}  // namespace

std::optional<std::u16string> FindReferenceFile(const std::u16string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(qtl::Utf16ToUtf8(folder)), error);
    if (error) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        std::string name = it->path().filename().string();
        if (HasReferenceExtension(name) && it->is_regular_file(error)) {
            names.push_back(std::move(name));
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    // The names compare byte by byte, so the choice does not depend on the order of the directory:
    // "B.ref" comes before "a.ref".
    const std::string& first = *std::min_element(names.begin(), names.end());
    return folder + u"/" + qtl::Utf8ToUtf16(first);
}

}  // namespace qtlloader
