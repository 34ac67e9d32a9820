// The in-memory model of a registry file: keys in file order with their
// values, looked up without regard to case.
#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "qtl/registry.h"
#include "qtl/text.h"
#include "registry_codec.h"
#include "registry_path.h"

namespace qtl::registry {

using detail::IsBelow;
using detail::LookupPath;

// A linear scan that returns the first match. The pointer goes into `values`, so a SetValue that
// appends or a DeleteValue can leave it dangling.
const Value* Key::FindValue(std::u16string_view name) const {
    const auto it = std::find_if(values.begin(), values.end(),
                                 [name](const Value& v) { return EqualsIgnoreCase(v.name, name); });
    return it == values.end() ? nullptr : &*it;
}

// A match keeps its position and the spelling of its stored name; only type and data are replaced.
// A new name goes to the end, which keeps file order.
void Key::SetValue(Value value) {
    const auto it = std::find_if(values.begin(), values.end(), [&value](const Value& v) {
        return EqualsIgnoreCase(v.name, value.name);
    });
    if (it == values.end()) {
        values.push_back(std::move(value));
        return;
    }
    it->type = value.type;
    it->data = std::move(value.data);
}

bool Key::DeleteValue(std::u16string_view name) {
    const auto it = std::find_if(values.begin(), values.end(),
                                 [name](const Value& v) { return EqualsIgnoreCase(v.name, name); });
    if (it == values.end()) {
        return false;
    }
    values.erase(it);
    return true;
}

// Casting const away is sound here because this overload runs only on a non-const hive.
Key* Hive::FindKey(std::u16string_view path) {
    return const_cast<Key*>(std::as_const(*this).FindKey(path));
}

// Finds only keys that have their own entry. With just HKEY_LOCAL_MACHINE\A\B stored, looking up
// HKLM\A gives null, although KeyExists reports true for it.
const Key* Hive::FindKey(std::u16string_view path) const {
    const std::u16string wanted = LookupPath(path);
    const auto it = std::find_if(keys_.begin(), keys_.end(), [&wanted](const Key& k) {
        return EqualsIgnoreCase(k.path, wanted);
    });
    return it == keys_.end() ? nullptr : &*it;
}

// A key also exists when it is merely the parent of a stored one, since parents need no entry of
// their own.
bool Hive::KeyExists(std::u16string_view path) const {
    const std::u16string wanted = LookupPath(path);
    return std::any_of(keys_.begin(), keys_.end(), [&wanted](const Key& k) {
        return EqualsIgnoreCase(k.path, wanted) || IsBelow(k.path, wanted);
    });
}

// The reference points into `keys_`, so a later CreateKey or DeleteTree may invalidate it. Parents
// are not added as entries.
Key& Hive::CreateKey(std::u16string_view path) {
    const auto canonical = detail::CanonicalPath(path);
    if (!canonical) {
        throw std::invalid_argument("not a valid registry key path");
    }
    if (Key* existing = FindKey(*canonical)) {
        return *existing;
    }
    // Spell each component as an existing key already spells it.
    const std::u16string& wanted = *canonical;
    // `done` is the index of the backslash before the component handled next; for a bare root it
    // is npos and the loop is skipped.
    std::size_t done = wanted.find(u'\\');
    std::u16string spelled = wanted.substr(0, done);
    while (done != std::u16string::npos) {
        const std::size_t next = wanted.find(u'\\', done + 1);
        const std::u16string_view name =
            std::u16string_view(wanted).substr(done + 1, next - (done + 1));
        const std::u16string candidate = spelled + u'\\' + std::u16string(name);
        // With HKEY_LOCAL_MACHINE\Software\A stored, a request for HKLM\SOFTWARE\b finds that key
        // for the candidate ending in SOFTWARE and takes over "Software"; nothing matches b, so
        // the new key is HKEY_LOCAL_MACHINE\Software\b.
        const auto it = std::find_if(keys_.begin(), keys_.end(), [&candidate](const Key& k) {
            return EqualsIgnoreCase(k.path, candidate) || IsBelow(k.path, candidate);
        });
        // A match begins with the candidate in some casing, so cutting it at the candidate's
        // length gives exactly the same components in the stored spelling.
        spelled = it == keys_.end() ? candidate : it->path.substr(0, candidate.size());
        done = next;
    }
    keys_.push_back(Key{std::move(spelled), {}});
    return keys_.back();
}

// Removes the key with all its descendants and keeps the order of the rest. A path that matches
// nothing changes nothing.
void Hive::DeleteTree(std::u16string_view path) {
    const std::u16string doomed = LookupPath(path);
    std::erase_if(keys_, [&doomed](const Key& k) {
        return EqualsIgnoreCase(k.path, doomed) || IsBelow(k.path, doomed);
    });
}

// Direct children only, in the order and spelling of their first appearance. Below A, the keys
// A\B\C and A\b together give the single name B.
std::vector<std::u16string> Hive::SubkeyNames(std::u16string_view path) const {
    const std::u16string parent = LookupPath(path);
    std::vector<std::u16string> names;
    std::unordered_set<std::u16string> seen;
    for (const Key& k : keys_) {
        if (!IsBelow(k.path, parent)) {
            continue;
        }
        const std::size_t start = parent.size() + 1;
        const std::size_t end = k.path.find(u'\\', start);
        // When `end` is npos the count is still huge after the subtraction, and substr stops at
        // the end of the path.
        std::u16string name = k.path.substr(start, end - start);
        // The set holds folded names so that spellings differing in case count as one.
        if (seen.insert(detail::Folded(name)).second) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
Value DwordValue(std::u16string name, DWORD v) {
    return Value{std::move(name),
                 REG_DWORD,
                 {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                  static_cast<BYTE>(v >> 24)}};
}

// The terminator is part of the data, so "ab" takes 6 bytes.
Value StringValue(std::u16string name, std::u16string_view text, DWORD type) {
    std::u16string terminated(text);
    terminated.push_back(u'\0');
    return Value{std::move(name), type, detail::ToUtf16Le(terminated)};
}

// Each text gets a terminator and one more zero ends the list: "a" and "bc" become 6 units, 12
// bytes. An empty text inside the list makes AsMultiString stop there.
Value MultiStringValue(std::u16string name, const std::vector<std::u16string>& texts) {
    std::u16string joined;
    for (const auto& text : texts) {
        joined.append(text);
        joined.push_back(u'\0');
    }
    joined.push_back(u'\0');
    return Value{std::move(name), REG_MULTI_SZ, detail::ToUtf16Le(joined)};
}

std::optional<std::u16string> AsString(const Value& v) {
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) {
        return std::nullopt;
    }
    std::u16string text = detail::FromUtf16Le(v.data);
    // Cuts at the first zero. Without one, find gives npos and min keeps the whole text, so
    // unterminated data is accepted.
    text.resize(std::min(text.size(), text.find(u'\0')));
    return text;
}

std::optional<DWORD> AsDword(const Value& v) {
    if (v.type != REG_DWORD || v.data.size() != 4) {
        return std::nullopt;
    }
    // Each byte is widened to DWORD before shifting; as a promoted int, a high byte of 0x80 or
    // more would not fit after the shift by 24.
    return static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
           static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
}

std::optional<std::vector<std::u16string>> AsMultiString(const Value& v) {
    if (v.type != REG_MULTI_SZ) {
        return std::nullopt;
    }
    const std::u16string all = detail::FromUtf16Le(v.data);
    std::vector<std::u16string> texts;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = std::min(all.size(), all.find(u'\0', start));
        // An empty text marks the end of the list, and anything after it is ignored. A last text
        // without a terminator is still returned.
        if (end == start) {
            break;
        }
        texts.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

}  // namespace qtl::registry
