/*
 * Turns key paths into one comparable form and matches them without regard to case. Paths to be
 * stored go through CanonicalPath or JoinPath, which check each component and the total length,
 * while LookupPath only normalizes the root and the trailing backslash. IsBelow then compares such
 * normalized paths unit by unit, so both of its arguments need the long root name. The functions
 * share no changing state.
 */
#include "registry_path.h"

#include <array>
#include <utility>

#include "qtl/text.h"

namespace qtl::registry::detail {

namespace {

// Root names as written in files, with their long forms.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 10> kRoots{{
    {u"HKEY_LOCAL_MACHINE", u"HKEY_LOCAL_MACHINE"},
    {u"HKLM", u"HKEY_LOCAL_MACHINE"},
    {u"HKEY_CURRENT_USER", u"HKEY_CURRENT_USER"},
    {u"HKCU", u"HKEY_CURRENT_USER"},
    {u"HKEY_CLASSES_ROOT", u"HKEY_CLASSES_ROOT"},
    {u"HKCR", u"HKEY_CLASSES_ROOT"},
    {u"HKEY_USERS", u"HKEY_USERS"},
    {u"HKU", u"HKEY_USERS"},
    {u"HKEY_CURRENT_CONFIG", u"HKEY_CURRENT_CONFIG"},
    {u"HKCC", u"HKEY_CURRENT_CONFIG"},
}};

// The whole name must match, in any case. The returned view refers to a string literal and so
// outlives the argument.
std::optional<std::u16string_view> LongRootName(std::u16string_view name) {
    for (const auto& [alias, longName] : kRoots) {
        if (EqualsIgnoreCase(name, alias)) {
            return longName;
        }
    }
    return std::nullopt;
}

// Only one is dropped: a second one stays and later fails in AppendComponents as an empty
// component.
std::u16string_view DropTrailingBackslash(std::u16string_view path) {
    if (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    return path;
}

// Appends the checked components of `relative` to `out`.
bool AppendComponents(std::u16string& out, std::u16string_view relative) {
    // On failure `out` keeps the components appended so far, so callers must discard it.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find(u'\\', start);
        const std::u16string_view name = relative.substr(start, end - start);
        if (!IsValidKeyName(name)) {
            return false;
        }
        out.push_back(u'\\');
        out.append(name);
        // The limit covers the whole path including what `out` held on entry, and is checked after
        // every component, so `out` overshoots by at most one name and its backslash.
        if (out.size() > kMaxPathChars) {
            return false;
        }
        if (end == std::u16string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

char16_t FoldChar(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 0x20);
    }
    // Latin-1 lower case lies 0x20 above upper case, so 0xE9 gives 0xC9. 0xF7 is the division
    // sign, not a letter, and 0xFF is left out because its capital is outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<char16_t>(c - 0x20);
    }
    return c;
}

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        c = FoldChar(c);
    }
    return out;
}

bool IsValidKeyName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxKeyNameChars) {
        return false;
    }
    // The length is given explicitly because the zero in the set would otherwise end the literal.
    return name.find_first_of(std::u16string_view(u"\\\n\0", 3)) == std::u16string_view::npos;
}

// Unlike a key name, a value name may be empty, which is the default value written as @, and may
// contain backslashes.
bool IsValidValueName(std::u16string_view name) {
    return name.size() <= kMaxValueNameChars &&
           name.find_first_of(std::u16string_view(u"\n\0", 2)) == std::u16string_view::npos;
}

// Only the root is respelled; components keep their case, so "hklm\Soft\" gives
// "HKEY_LOCAL_MACHINE\Soft".
std::optional<std::u16string> CanonicalPath(std::u16string_view path) {
    path = DropTrailingBackslash(path);
    const std::size_t cut = path.find(u'\\');
    const auto root = LongRootName(path.substr(0, cut));
    if (!root) {
        return std::nullopt;
    }
    std::u16string out(*root);
    if (cut != std::u16string_view::npos && !AppendComponents(out, path.substr(cut + 1))) {
        return std::nullopt;
    }
    return out;
}

// An unknown root is not an error here: the path comes back as given, less the trailing backslash.
std::u16string LookupPath(std::u16string_view path) {
    path = DropTrailingBackslash(path);
    const std::size_t cut = path.find(u'\\');
    const auto root = LongRootName(path.substr(0, cut));
    if (!root) {
        return std::u16string(path);
    }
    std::u16string out(*root);
    if (cut != std::u16string_view::npos) {
        // Copies from the backslash on, so the separator comes along with the rest.
        out.append(path.substr(cut));
    }
    return out;
}

// `base` is taken as it is, but its length counts towards kMaxPathChars.
std::optional<std::u16string> JoinPath(std::u16string_view base, std::u16string_view relative) {
    std::u16string out(base);
    relative = DropTrailingBackslash(relative);
    if (relative.empty()) {
        return out;
    }
    if (!AppendComponents(out, relative)) {
        return std::nullopt;
    }
    return out;
}

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The size test keeps the index in range and rules out a path that merely ends in a backslash. The
// separator test keeps A\BC from counting as below A\B.
bool IsBelow(std::u16string_view path, std::u16string_view parent) {
    return path.size() > parent.size() + 1 && path[parent.size()] == u'\\' &&
           StartsWithIgnoreCase(path, parent);
}

// A path without a backslash is returned whole. The view refers to the caller's text and must not
// outlive it.
std::u16string_view LeafName(std::u16string_view path) {
    const std::size_t cut = path.rfind(u'\\');
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace qtl::registry::detail
