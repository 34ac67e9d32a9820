// The Windows registry calls on top of the registry file. Each handle keeps a
// snapshot of its key taken when it was opened; every change goes straight
// to the file (under the writers' lock) and refreshes the handle's snapshot.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qtl/registry.h"
#include "qtl/text.h"
#include "registry_codec.h"
#include "registry_file.h"
#include "registry_handles.h"
#include "registry_path.h"

using qtl::registry::Hive;
using qtl::registry::Value;
using qtl::registry::detail::kMachineRoot;
using qtl::registry::detail::OpenKey;

namespace {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000u;

// Handles in this range are constants and not entries of the handle table. Of these, only
// HKEY_LOCAL_MACHINE is served; the others end in ERROR_INVALID_HANDLE.
constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedLast = 0x80000006u;

// Widens the generic bits into the KEY_ rights that the calls test later, and keeps the bits that
// were asked for. Nothing is refused at this point: a handle opened with KEY_READ alone opens
// normally and fails with ERROR_ACCESS_DENIED when a value is set.
DWORD GrantedAccess(DWORD desired) {
    DWORD access = desired;
    if ((desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0) {
        access |= KEY_ALL_ACCESS;
    }
    if ((desired & GENERIC_READ) != 0) {
        access |= KEY_READ;
    }
    if ((desired & GENERIC_WRITE) != 0) {
        access |= KEY_WRITE;
    }
    return access;
}

bool IsPredefined(HKEY key) {
    const auto n = reinterpret_cast<std::uintptr_t>(key);
    return n >= kPredefinedFirst && n <= kPredefinedLast;
}

// The root counts as existing even when the file has no entry for it, so the existence checks
// below exempt it.
bool IsRoot(const std::u16string& path) {
    return path == kMachineRoot;
}

struct Snapshot {
    std::vector<Value> values;
    std::vector<std::u16string> subkeys;
};

// FindKey can give null for a key that exists only because keys lie below it. Such a key has no
// values but still lists its subkeys. Both lists come from the same hive, so they belong to one
// state of the file.
Snapshot TakeSnapshot(const Hive& hive, const std::u16string& path) {
    const auto* key = hive.FindKey(path);
    return Snapshot{key != nullptr ? key->values : std::vector<Value>{}, hive.SubkeyNames(path)};
}

// The caller must hold key.mutex, unless the key is new and no other thread can have it yet.
void Apply(OpenKey& key, Snapshot snapshot) {
    key.values = std::move(snapshot.values);
    key.subkeys = std::move(snapshot.subkeys);
}

// A key to work on: an open handle, or a fresh view of the machine root.
std::shared_ptr<OpenKey> Resolve(HKEY handle, DWORD& error) {
    if (handle == HKEY_LOCAL_MACHINE) {
        // The root is read from the file again on every call, so it shows the current state, while
        // an opened handle keeps showing its snapshot until a change is made through it.
        Hive hive;
        error = qtl::registry::detail::ReadHiveFile(qtl::registry::FilePath(), hive);
        if (error != ERROR_SUCCESS) {
            return nullptr;
        }
        auto root = std::make_shared<OpenKey>();
        root->path = std::u16string(kMachineRoot);
        root->access = KEY_ALL_ACCESS;
        Apply(*root, TakeSnapshot(hive, root->path));
        return root;
    }
    // The shared pointer keeps the key alive for the running call even if another thread closes
    // the handle meanwhile.
    auto key = IsPredefined(handle) ? nullptr : qtl::registry::detail::FindHandle(handle);
    error = key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    return key;
}

// The path of a parent key given to open or create.
std::optional<std::u16string> ParentPath(HKEY parent) {
    // No file is read here; whether the parent still exists is checked in OpenOrCreate, and only
    // when a key has to be created.
    if (parent == HKEY_LOCAL_MACHINE) {
        return std::u16string(kMachineRoot);
    }
    const auto key = IsPredefined(parent) ? nullptr : qtl::registry::detail::FindHandle(parent);
    if (!key) {
        return std::nullopt;
    }
    return key->path;
}

// Copies value data out with the Windows rules for sizes and buffers.
LONG CopyOut(DWORD valueType, const std::vector<BYTE>& bytes, DWORD* type, BYTE* data,
             DWORD* dataSize) {
    if (type != nullptr) {
        *type = valueType;
    }
    const auto size = static_cast<DWORD>(bytes.size());
    // Without a buffer this is a size query and succeeds. With one that is too small, nothing is
    // copied and the needed size is reported: 10 bytes of data and *dataSize 4 give
    // ERROR_MORE_DATA and *dataSize 10. The type is set in all these cases.
    if (data == nullptr) {
        if (dataSize != nullptr) {
            *dataSize = size;
        }
        return ERROR_SUCCESS;
    }
    // QueryValue has already refused a buffer without a size, so dataSize is not null here.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    *dataSize = size;
    return ERROR_SUCCESS;
}

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Text data as 8-bit text (UTF-8), always with a terminator.
std::vector<BYTE> ToNarrowText(const std::vector<BYTE>& data) {
    // The size changes with the conversion: U+00E9 and its terminator take 4 bytes in the file and
    // 3 here (C3 A9 00). Callers therefore get the size of the converted text. Empty data becomes
    // a single zero byte.
    std::string text = qtl::Utf16ToUtf8(qtl::registry::detail::FromUtf16Le(data));
    if (text.empty() || text.back() != '\0') {
        text.push_back('\0');
    }
    return std::vector<BYTE>(text.begin(), text.end());
}

// Looks the value up in the handle's snapshot and copies it out.
LONG QueryValue(HKEY handle, std::u16string_view name, DWORD* reserved, DWORD* type, BYTE* data,
                DWORD* dataSize, bool narrow) {
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD error = ERROR_SUCCESS;
    const auto key = Resolve(handle, error);
    if (!key) {
        return static_cast<LONG>(error);
    }
    // Held until the data is copied, because ChangeKey replaces the values under the same mutex
    // and would leave the iterator below dangling.
    const std::lock_guard lock(key->mutex);
    if ((key->access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    const auto it = std::find_if(key->values.begin(), key->values.end(), [name](const Value& v) {
        return qtl::EqualsIgnoreCase(v.name, name);
    });
    if (it == key->values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Only text types are converted for the narrow call; binary data and numbers go out byte for
    // byte.
    if (narrow && IsTextType(it->type)) {
        return CopyOut(it->type, ToNarrowText(it->data), type, data, dataSize);
    }
    return CopyOut(it->type, it->data, type, data, dataSize);
}

// Opens `subKey` below `parent`, creating it when `create` is set.
LONG OpenOrCreate(HKEY parent, const char16_t* subKey, DWORD samDesired, HKEY* result,
                  DWORD* disposition, bool create) {
    if (result == nullptr || (create && subKey == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // *result is null by now, so a failure from here on leaves the caller no stale handle.
    const auto parentPath = ParentPath(parent);
    if (!parentPath) {
        return ERROR_INVALID_HANDLE;
    }
    const auto path = qtl::registry::detail::JoinPath(*parentPath, qtl::U16View(subKey));
    if (!path) {
        return ERROR_INVALID_PARAMETER;
    }
    Hive hive;
    if (const DWORD error = qtl::registry::detail::ReadHiveFile(qtl::registry::FilePath(), hive);
        error != ERROR_SUCCESS) {
        return static_cast<LONG>(error);
    }
    auto key = std::make_shared<OpenKey>();
    key->path = *path;
    key->access = GrantedAccess(samDesired);
    DWORD how = REG_OPENED_EXISTING_KEY;
    // An existing key is opened from this plain read, without going through UpdateFile. Only
    // creation needs the writers' lock.
    if (IsRoot(*path) || hive.KeyExists(*path)) {
        Apply(*key, TakeSnapshot(hive, *path));
    } else if (!create) {
        return ERROR_FILE_NOT_FOUND;
    } else {
        Snapshot snapshot;
        // The file may have changed since it was read above, so the question is asked again on the
        // latest state. If another program has made the key meanwhile, its content is taken,
        // nothing is written and the disposition stays REG_OPENED_EXISTING_KEY.
        const DWORD error = qtl::registry::detail::UpdateFile([&](Hive& latest) -> DWORD {
            if (latest.KeyExists(*path)) {
                snapshot = TakeSnapshot(latest, *path);
                return qtl::registry::detail::kNothingToWrite;
            }
            // The parent handle may be older than the deletion of its key. Creating below it would
            // bring the deleted key back by implication, so this is refused.
            if (!IsRoot(*parentPath) && !latest.KeyExists(*parentPath)) {
                return ERROR_KEY_DELETED;
            }
            latest.CreateKey(*path);
            how = REG_CREATED_NEW_KEY;
            snapshot = TakeSnapshot(latest, *path);
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS) {
            return static_cast<LONG>(error);
        }
        Apply(*key, std::move(snapshot));
    }
    if (disposition != nullptr) {
        *disposition = how;
    }
    *result = qtl::registry::detail::AddHandle(std::move(key));
    return ERROR_SUCCESS;
}

// Runs `change` on the latest file for the key of `handle` (which needs
// KEY_SET_VALUE) and refreshes the handle's snapshot when it succeeded.
template <typename Change>
LONG ChangeKey(HKEY handle, Change change) {
    // The handle's mutex is taken first and the file is updated while it is held, so two threads
    // changing through one handle run one after the other and the snapshot matches the later
    // change. The callback must not call back into this handle.
    DWORD error = ERROR_SUCCESS;
    const auto key = Resolve(handle, error);
    if (!key) {
        return static_cast<LONG>(error);
    }
    const std::lock_guard lock(key->mutex);
    if ((key->access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    Snapshot snapshot;
    error = qtl::registry::detail::UpdateFile([&](Hive& latest) -> DWORD {
        // The handle's snapshot cannot tell whether the key still exists; only the latest file
        // can.
        if (!IsRoot(key->path) && !latest.KeyExists(key->path)) {
            return ERROR_KEY_DELETED;
        }
        const DWORD result = change(latest, key->path);
        // Taken after the change and from the same hive, so it also picks up what other programs
        // have written to this key since the handle was opened.
        if (result == ERROR_SUCCESS || result == qtl::registry::detail::kNothingToWrite) {
            snapshot = TakeSnapshot(latest, key->path);
        }
        return result;
    });
    // If the change or the write failed, the handle keeps its previous view.
    if (error == ERROR_SUCCESS) {
        Apply(*key, std::move(snapshot));
    }
    return static_cast<LONG>(error);
}

// After a subtree is gone, its parent stays a key even when it was only
// implied by the keys below it.
void KeepKey(Hive& hive, const std::u16string& path) {
    // With only A\B\C in the file, A\B exists by implication. Deleting A\B\C would take A\B along,
    // so it gets an entry of its own.
    if (!IsRoot(path) && !hive.KeyExists(path)) {
        hive.CreateKey(path);
    }
}

}  // namespace

LONG RegOpenKeyExW(HKEY parent, const char16_t* subKey, DWORD /*options*/, DWORD samDesired,
                   HKEY* result) {
    return OpenOrCreate(parent, subKey, samDesired, result, nullptr, false);
}

LONG RegCreateKeyExW(HKEY parent, const char16_t* subKey, DWORD /*reserved*/,
                     char16_t* /*className*/, DWORD /*options*/, DWORD samDesired,
                     void* /*securityAttributes*/, HKEY* result, DWORD* disposition) {
    return OpenOrCreate(parent, subKey, samDesired, result, disposition, true);
}

LONG RegCloseKey(HKEY key) {
    // The root was never allocated, so closing it succeeds and does nothing.
    if (key == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    if (IsPredefined(key) || !qtl::registry::detail::RemoveHandle(key)) {
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    return QueryValue(key, qtl::U16View(valueName), reserved, type, data, dataSize, false);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    // QueryValue takes a view, so the converted name is kept in a local that lives through the
    // call.
    const std::u16string name = valueName != nullptr ? qtl::Utf8ToUtf16(valueName) : u"";
    return QueryValue(key, name, reserved, type, data, dataSize, true);
}

LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD /*reserved*/, DWORD type,
                    const BYTE* data, DWORD dataSize) {
    const std::u16string_view name = qtl::U16View(valueName);
    // A null pointer is accepted with size 0 and stores an empty value. All arguments are checked
    // before the file is touched.
    if ((data == nullptr && dataSize != 0) || dataSize > qtl::registry::detail::kMaxValueBytes ||
        !qtl::registry::detail::IsValidValueName(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The caller's bytes are copied before the update starts. The lambda can hold the value by
    // reference because ChangeKey runs it before returning.
    Value value{std::u16string(name), type,
                data != nullptr ? std::vector<BYTE>(data, data + dataSize) : std::vector<BYTE>{}};
    return ChangeKey(key, [&value](Hive& hive, const std::u16string& path) -> DWORD {
        // ChangeKey has made sure that the key exists, but it may do so only through its subkeys
        // and have no entry to hold a value. CreateKey provides one.
        hive.CreateKey(path).SetValue(value);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, const char16_t* valueName) {
    const std::u16string_view name = qtl::U16View(valueName);
    return ChangeKey(key, [name](Hive& hive, const std::u16string& path) -> DWORD {
        auto* found = hive.FindKey(path);
        // A key without an entry of its own has no values, so this is the same answer as for an
        // unknown name.
        return found != nullptr && found->DeleteValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey) {
    const std::u16string_view relative = qtl::U16View(subKey);
    return ChangeKey(key, [relative](Hive& hive, const std::u16string& path) -> DWORD {
        const auto target = qtl::registry::detail::JoinPath(path, relative);
        if (!target) {
            return ERROR_INVALID_PARAMETER;
        }
        // Joining a path with nothing gives the path itself, which marks the call without a
        // subkey.
        if (*target == path) {
            // No subkey: the key's own values and subkeys go, the key stays.
            if (IsRoot(path)) {
                return ERROR_ACCESS_DENIED;
            }
            for (const auto& name : hive.SubkeyNames(path)) {
                hive.DeleteTree(path + u'\\' + name);
            }
            // The entry is absent when the key was only implied by the subkeys just deleted;
            // KeepKey then creates it, so the open handle stays valid.
            if (auto* own = hive.FindKey(path)) {
                own->values.clear();
            }
            KeepKey(hive, path);
            return ERROR_SUCCESS;
        }
        if (!hive.KeyExists(*target)) {
            return ERROR_FILE_NOT_FOUND;
        }
        hive.DeleteTree(*target);
        // The parent to keep is that of the target, which can lie deeper than the handle's key:
        // from S\A with B\C, the target is S\A\B\C and S\A\B is kept.
        KeepKey(hive, target->substr(0, target->rfind(u'\\')));
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars) {
    if (name == nullptr || nameChars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD error = ERROR_SUCCESS;
    const auto open = Resolve(key, error);
    if (!open) {
        return static_cast<LONG>(error);
    }
    const std::lock_guard lock(open->mutex);
    if ((open->access & KEY_ENUMERATE_SUB_KEYS) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // The index counts in the snapshot, so changes by other programs do not shift an enumeration
    // on an open handle. Deleting subkeys through the same handle does, because that refreshes the
    // list. For the root, each call counts in a fresh list.
    if (index >= open->subkeys.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::u16string& found = open->subkeys[index];
    // The buffer must also hold the terminator: a name of 5 units needs *nameChars of at least 6.
    // With 5, the call fails and reports 5, so the caller has to add one before trying again. On
    // success the count leaves out the terminator as well.
    if (*nameChars <= found.size()) {
        *nameChars = static_cast<DWORD>(found.size());
        return ERROR_MORE_DATA;
    }
    qtl::CopyU16(name, *nameChars, found);
    *nameChars = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}
