// A signed checksum list in the form distributions publish their images in:
// a SHA256SUMS file with one "HEX  NAME" (or "HEX *NAME") line per file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qtl::trust {

// The lowercase hexadecimal SHA-256 that the list gives for `fileName` (a
// name without folder), or nothing when no well-formed line names it. Lines
// that are not "64 hex digits, one or two separators, name" are skipped, so a
// damaged or hostile list can only fail to name the file. A name listed
// twice with different digests names nothing: the list is ambiguous.
std::optional<std::string> DigestListedFor(std::string_view list, std::string_view fileName);

}  // namespace qtl::trust
