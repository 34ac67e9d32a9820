// Key paths and names of the registry file: the root names, the limits on
// names and data, and case-insensitive matching.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qtl::registry::detail {

inline constexpr std::u16string_view kMachineRoot = u"HKEY_LOCAL_MACHINE";

// Limits of Windows, which also bound everything the reader keeps.
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;
inline constexpr std::size_t kMaxPathChars = 32767;
// Largest value data (bytes, text as UTF-16). Its written form, in any of the
// encodings, stays well within kMaxLineChars.
inline constexpr std::size_t kMaxValueBytes = std::size_t{1} << 20;
// Longest line (after joining continuation lines) that the reader looks at.
inline constexpr std::size_t kMaxLineChars = std::size_t{8} << 20;

// The case folding of qtl::EqualsIgnoreCase, for building lookup keys.
char16_t FoldChar(char16_t c);
std::u16string Folded(std::u16string_view text);

// A full key path with its root in the long form ("HKLM\A" gives
// "HKEY_LOCAL_MACHINE\A"); one trailing backslash is dropped. Empty when the
// root is unknown or a component is empty, too long or holds a line break.
std::optional<std::u16string> CanonicalPath(std::u16string_view path);

// For lookups of a path given by a caller: the root in the long form and one
// trailing backslash dropped; nothing is checked.
std::u16string LookupPath(std::u16string_view path);

// A path below `base` (a canonical path): `relative` is split into
// components and each is checked. Empty when it is not valid. An empty
// `relative` gives `base`.
std::optional<std::u16string> JoinPath(std::u16string_view base, std::u16string_view relative);

bool IsValidKeyName(std::u16string_view name);
bool IsValidValueName(std::u16string_view name);

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix);
// True when `path` is a key below `parent` (parent, a backslash, more).
bool IsBelow(std::u16string_view path, std::u16string_view parent);
// The last component of a path.
std::u16string_view LeafName(std::u16string_view path);

}  // namespace qtl::registry::detail
