/*
 * Finds the SHA-256 digest that a checksum list gives for one file name. The list is walked line
 * by line as string views; a line that is malformed or names another file is skipped, and the
 * matching lines must agree on one digest.
 */
#include "qtl/trust/checksum_list.h"

#include <cstddef>

namespace qtl::trust {

namespace {

constexpr std::size_t kDigestDigits = 64;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The digest of one line when the line names `fileName`.
std::optional<std::string> DigestOfLine(std::string_view line, std::string_view fileName) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // The shortest line let through has 66 characters, 64 digits and two separators, which keeps
    // the fixed indexes below in range.
    if (line.size() < kDigestDigits + 2) {
        return std::nullopt;
    }
    std::string digest;
    digest.reserve(kDigestDigits);
    for (std::size_t i = 0; i < kDigestDigits; ++i) {
        if (!IsHexDigit(line[i])) {
            return std::nullopt;
        }
        digest += Lower(line[i]);
    }
    // "HEX  NAME" (text mode) or "HEX *NAME" (binary mode), as sha256sum writes.
    if (line[kDigestDigits] != ' ' ||
        (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*')) {
        return std::nullopt;
    }
    std::string_view name = line.substr(kDigestDigits + 2);
    if (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    if (name != fileName) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace

std::optional<std::string> DigestListedFor(std::string_view list, std::string_view fileName) {
    if (fileName.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = list.substr(0, end);
        // A last line without a newline has to empty the list here: npos + 1 wraps to 0, and the
        // loop would see the same line forever.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        std::optional<std::string> digest = DigestOfLine(line, fileName);
        if (!digest) {
            continue;
        }
        // A name repeated with the same digest is accepted; two different digests give the same
        // answer as a name that is not listed.
        if (found && *found != *digest) {
            return std::nullopt;
        }
        found = std::move(digest);
    }
    return found;
}

}  // namespace qtl::trust
