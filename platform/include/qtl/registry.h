// The registry: machine-wide keys kept in a text file in the REGEDIT format
// ("Windows Registry Editor Version 5.00" in UTF-16LE with a byte-order mark
// or in UTF-8, or "REGEDIT4" in 8-bit text). The file's path is
// $QTL_REGISTRY, default /etc/qtl/registry.reg; a missing file is an empty
// registry. Value types are kept. Key and value names compare without regard
// to case (ASCII and Latin-1 letters, as qtl::EqualsIgnoreCase).
//
// The reader never fails: a broken line or entry is skipped and counted, the
// rest is read. "REGEDIT4" files are 8-bit text: UTF-8 when the whole file is
// valid UTF-8, otherwise Latin-1 (byte = code point); a file read as Latin-1
// is written back as Latin-1 while its text allows it. Their text data in hex
// form (hex(1), hex(2), hex(7)) is 8-bit text too, read the same way per
// value and written as Latin-1 where it fits. Comments are not kept
// when the file is written back; the order of keys and values is.
//
// Two faces: the Windows calls below, with their names, semantics and result
// codes, and the in-memory model (qtl::registry) that they are built on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/win_types.h"

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

// The one predefined root that the system uses. Other roots are refused (6).
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// A write through a handle whose key another writer has deleted meanwhile.
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// Access: reading values needs KEY_QUERY_VALUE, enumerating subkeys
// KEY_ENUMERATE_SUB_KEYS, every change KEY_SET_VALUE (else 5). Handles are
// entries of a table, never reused: a closed or unknown handle gives 6.
// HKEY_LOCAL_MACHINE itself may be used as a key with full access; it sees
// the file as it is at each call. Malformed subkey paths (empty components,
// names over 255 characters) give 87; so do value names over 16383
// characters or with a line break, and data over 1 MiB.

// Opens an existing key below `parent` (a root or an open key): 0, or 2 when
// it does not exist. The handle sees the registry as it was when opened.
LONG RegOpenKeyExW(HKEY parent, const char16_t* subKey, DWORD options, DWORD samDesired,
                   HKEY* result);
// Opens the key, creating it (and its parents) in the file when missing;
// `disposition` (may be null) tells which happened. Creating needs a writable
// file (5 when it cannot be written).
LONG RegCreateKeyExW(HKEY parent, const char16_t* subKey, DWORD reserved, char16_t* className,
                     DWORD options, DWORD samDesired, void* securityAttributes, HKEY* result,
                     DWORD* disposition);
LONG RegCloseKey(HKEY key);

// Windows semantics: `type` and `dataSize` may be null. With `data` null the
// call reports the type and the size in bytes. When the buffer is too small
// the result is 234 (ERROR_MORE_DATA) and `dataSize` holds the size needed.
// A missing value gives 2. Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// are UTF-16LE with their terminators.
LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// The same with text values converted to 8-bit text (UTF-8) with terminators.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// Stores the value in the file at once (read, change, write back atomically).
LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, const char16_t* valueName);
// Deletes a subkey and everything below it (2 when missing). With `subKey`
// null the values and subkeys of `key` itself are deleted (refused with 5
// for HKEY_LOCAL_MACHINE, which would wipe the whole registry).
LONG RegDeleteTreeW(HKEY key, const char16_t* subKey);
// Names of the direct subkeys in file order: 0, 259 past the last one, 234
// when `name` (capacity `nameChars` in characters, with the terminator) is too
// small. `nameChars` receives the length without the terminator (on 234 the
// length needed, without the terminator).
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars);

namespace qtl::registry {

// A value as Windows stores it: the type and the raw bytes (text as UTF-16LE
// with terminators, numbers little-endian).
struct Value {
    std::u16string name;  // empty for the default value "@"
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string path;        // full path with the root, e.g. HKEY_LOCAL_MACHINE\SYSTEM\...
    std::vector<Value> values;  // in file order

    const Value* FindValue(std::u16string_view name) const;
    // Replaces the value of the same name in place (keeping its position and
    // the name as first written) or appends it.
    void SetValue(Value value);
    bool DeleteValue(std::u16string_view name);
};

enum class Encoding { Utf16Le, Utf8, Ansi };

// A line of the file that could not be read (a typo in a hand-edited file).
// It is written back as it stands, so that nothing a person wrote is lost.
struct UnreadLine {
    std::size_t number = 0;  // line number in the file, from 1
    // The key after whose values it is written back: the last key read
    // before it; empty for the top of the file (a line outside every key).
    std::u16string anchor;
    std::u16string text;   // as it stands, without its line end
    bool comment = false;  // a comment line: kept, but nothing was lost
    bool crlf = false;     // it ended with CR LF (else LF), whatever the other lines do
};

// All keys of one registry file, in file order. Parents are implied by their
// children's paths; a parent without values of its own need not be listed.
class Hive {
  public:
    // Parses the text of a registry file. Never fails: a bad header gives an
    // empty hive, a broken line or entry is skipped and reading goes on.
    static Hive Parse(std::string_view fileBytes);
    // The file text, in the encoding the hive was read with (new hives: UTF-8
    // with the version 5 header and LF line ends). Parsing it gives the same
    // hive back. A "REGEDIT4" hive holding text data that 8-bit text cannot
    // carry (odd sizes, unpaired surrogates) is written in the version 5
    // format in UTF-8 instead, so that nothing is lost.
    std::string Serialize() const;

    // Paths are full paths with the root; the short root names (HKLM, ...)
    // are accepted too. Lookups compare without regard to case.
    Key* FindKey(std::u16string_view path);
    const Key* FindKey(std::u16string_view path) const;
    // True when the path is a key or a parent of one.
    bool KeyExists(std::u16string_view path) const;
    // Returns the key, appending it when missing. Components of the new path
    // that name existing keys take those keys' spelling. Throws
    // std::invalid_argument for a path that is not a valid key path.
    Key& CreateKey(std::u16string_view path);
    // Removes the key and all keys below it.
    void DeleteTree(std::u16string_view path);
    // Names (last path component, as written) of the direct children, in file order.
    std::vector<std::u16string> SubkeyNames(std::u16string_view path) const;

    const std::vector<Key>& Keys() const { return keys_; }
    Encoding encoding() const { return encoding_; }
    // Number of lines or entries that were skipped as broken while parsing.
    std::size_t skipped() const { return skipped_; }
    // The lines that could not be read and the comments, in file order;
    // Serialize writes them back unchanged.
    const std::vector<UnreadLine>& unreadLines() const { return unread_; }
    // False when the bytes were not empty but had no registry header: such a
    // file is not overwritten by Update.
    bool recognized() const { return recognized_; }

  private:
    friend class HiveBuilder;

    std::vector<Key> keys_;
    Encoding encoding_ = Encoding::Utf8;
    std::size_t skipped_ = 0;
    std::vector<UnreadLine> unread_;
    bool recognized_ = true;
    bool crlf_ = false;    // line ends of the file read: CR LF, else LF
    bool latin1_ = false;  // a "REGEDIT4" file that was read as Latin-1
};

// The registry file's path: $QTL_REGISTRY or /etc/qtl/registry.reg.
std::string FilePath();
// Reads the file (missing or unreadable file: empty hive).
Hive Load();
// Reads the file and says when it cannot be read: 0 (a missing file is an
// empty registry), else a system error code with `why` saying what is wrong
// (not a regular file, too large, no registry text, ...); `hive` is then
// empty.
DWORD LoadChecked(Hive& hive, std::string& why);
// "the printer table PATH has lines that cannot be read (line 12, 14); they
// are kept as they are: mend them in a text editor", or empty when every
// line of `hive` was read.
std::string UnreadLinesWarning(const Hive& hive);

// What made the calling thread's last Update fail, when it can say more than
// its code (the holder of the writers' lock); else empty.
std::string& LastUpdateProblem();
// Reads, lets `change` edit the hive and writes the file back atomically
// (temporary file in the same folder, fsync, rename), holding an flock on
// "<file>.lock" so that concurrent writers, threads or processes, do not lose
// updates. Returns 0, or a system error code: 5 when the file cannot be read
// or written, 13 when it holds something other than registry text (it is
// left alone), 87 when `change` throws std::invalid_argument, 8 for other
// exceptions and files over 32 MiB, 112 when the disk is full (the file
// stays as it was), 170 when another process held the writers' lock for
// more than a few seconds (LastUpdateProblem() names it).
DWORD Update(const std::function<void(Hive&)>& change);

// Helpers that build values.
Value DwordValue(std::u16string name, DWORD v);
Value StringValue(std::u16string name, std::u16string_view text, DWORD type = REG_SZ);
Value MultiStringValue(std::u16string name, const std::vector<std::u16string>& texts);
// Reads a text value (REG_SZ / REG_EXPAND_SZ) up to its first terminator.
std::optional<std::u16string> AsString(const Value& v);
// A REG_DWORD value of 4 bytes.
std::optional<DWORD> AsDword(const Value& v);
// The texts of a REG_MULTI_SZ value (up to the empty text that ends the list).
std::optional<std::vector<std::u16string>> AsMultiString(const Value& v);

}  // namespace qtl::registry
