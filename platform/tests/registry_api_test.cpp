// The Windows registry calls on the registry file: results, sizes, buffers,
// handles, access rights, snapshots and write-through.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry_test_support.h"

namespace {

using registry_test::Bytes;

// The two paths spell the first part differently, System and SYSTEM, as the file below does. The
// tests only pass if key names are compared without regard to case.
constexpr const char16_t* kMonitorKey =
    u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";
constexpr const char16_t* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// The starting registry for each test. It has five key sections, a number the write test counts
// again later. SYSTEM, CurrentControlSet, Control and Print have no sections of their own and
// exist only because keys lie below them. The hex(7) value is ten bytes: U, S and B at two bytes
// each, then two 16-bit zeros.
const std::string kFile =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE]\r\n"
    "\"RootValue\"=dword:00000001\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers]\r\n"
    "\"Default\"=\"QTL7300\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300]\r\n"
    "\"Port\"=\"USB001\"\r\n"
    "\"Device\"=\"/dev/usb/lp0\"\r\n"
    "\"Attributes\"=dword:00000000\r\n"
    "\"Status\"=dword:00000000\r\n"
    "\"Model\"=\"QTL7300\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench Printer]\r\n"
    "\"Port\"=\"COM1:\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor]\r\n"
    "\"TraceLevel\"=dword:00000003\r\n"
    "\"ReadFile\"=\"/tmp/replay \xC3\xBC.txt\"\r\n"
    "\"USB Ports\"=hex(7):55,00,53,00,42,00,00,00,00,00\r\n"
    "\"Eight\"=hex(b):01,00,00,00,00,00,00,00\r\n";

// Gives each test a fresh registry file with the content above, and closes the handles recorded in
// open_ before the base class cleans up.
class RegistryApi : public registry_test::TempRegistry {
  protected:
    void SetUp() override {
        TempRegistry::SetUp();
        WriteFile(kFile);
    }
    void TearDown() override {
        // An Open that failed leaves a null in the list; closing it just returns an error, which
        // is ignored here.
        for (HKEY key : open_) {
            RegCloseKey(key);
        }
        TempRegistry::TearDown();
    }
    // The handle belongs to the fixture and is closed in TearDown, so a test must not close it
    // itself. A failed open is recorded as a test failure but does not stop the test.
    HKEY Open(const char16_t* path, DWORD access = KEY_READ) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key), ERROR_SUCCESS);
        open_.push_back(key);
        return key;
    }
    std::vector<std::u16string> Subkeys(HKEY key) {
        std::vector<std::u16string> names;
        char16_t name[256];
        DWORD chars = 256;
        // chars goes in as the buffer's capacity and comes back as the name's length without the
        // terminator, so it must be reset to 256 each round. Otherwise a short name would shrink
        // the room for the next one.
        for (DWORD i = 0; RegEnumKeyExW(key, i, name, &chars) == ERROR_SUCCESS; ++i, chars = 256) {
            names.emplace_back(name, chars);
        }
        return names;
    }
    // Handles to close in TearDown. Tests that call RegCreateKeyExW directly add theirs by hand.
    std::vector<HKEY> open_;
};

// One query and what it should leave behind. The size and type are checked after failures as well
// as after successes.
struct QueryCase {
    const char16_t* key;
    const char16_t* value;
    DWORD bufferSize;  // kNoBuffer: data null
    LONG result;
    DWORD type;
    DWORD size;
};
// Distinct from a bufferSize of 0, which passes a real pointer with no room and gets
// ERROR_MORE_DATA. A null data pointer only asks for the size and succeeds.
constexpr DWORD kNoBuffer = 0xFFFFFFFFu;

TEST_F(RegistryApi, QueryValueW) {
    // A buffer that is too small still yields the type and the full size needed. Model is QTL7300,
    // seven characters plus a terminator at two bytes each, so 16. A missing value leaves both
    // outputs alone, hence the 99 and the unchanged size. A null value name means the key's
    // default value, which Printers does not have; the value called Default is an ordinary one.
    const QueryCase cases[] = {
        {kMonitorKey, u"TraceLevel", 4, ERROR_SUCCESS, REG_DWORD, 4},
        {kMonitorKey, u"tracelevel", kNoBuffer, ERROR_SUCCESS, REG_DWORD, 4},
        {kMonitorKey, u"TraceLevel", 3, ERROR_MORE_DATA, REG_DWORD, 4},
        {kMonitorKey, u"TraceLevel", 0, ERROR_MORE_DATA, REG_DWORD, 4},
        {kMonitorKey, u"Eight", 4, ERROR_MORE_DATA, REG_QWORD, 8},
        {kMonitorKey, u"USB Ports", 100, ERROR_SUCCESS, REG_MULTI_SZ, 10},
        {kMonitorKey, u"WaitTimeRead", 4, ERROR_FILE_NOT_FOUND, 99, 4},
        {u"system\\currentcontrolset\\control\\print\\printers\\qtl7300", u"Model", 2,
         ERROR_MORE_DATA, REG_SZ, 16},
        {u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300", u"Model", 16,
         ERROR_SUCCESS, REG_SZ, 16},
        {kPrintersKey, nullptr, 100, ERROR_FILE_NOT_FOUND, 99, 100},
        {kPrintersKey, u"Default", 100, ERROR_SUCCESS, REG_SZ, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(qtl::Utf16ToUtf8(qtl::U16View(c.value))) + " " +
                     std::to_string(c.bufferSize));
        HKEY key = Open(c.key);
        // One byte more than the call is told about, all filled with 0xEE, so a write past the
        // stated size shows in the last byte.
        std::vector<BYTE> buffer(c.bufferSize == kNoBuffer ? 0 : c.bufferSize + 1, 0xEE);
        DWORD type = 99;
        DWORD size = c.bufferSize == kNoBuffer ? 0 : c.bufferSize;
        EXPECT_EQ(RegQueryValueExW(key, c.value, nullptr, &type,
                                   c.bufferSize == kNoBuffer ? nullptr : buffer.data(), &size),
                  c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (c.bufferSize != kNoBuffer) {
            EXPECT_EQ(buffer[c.bufferSize], 0xEE) << "wrote past the buffer";
        }
    }
}

TEST_F(RegistryApi, QueryValueCopiesTheData) {
    HKEY key = Open(kMonitorKey);
    DWORD level = 0;
    DWORD size = sizeof level;
    ASSERT_EQ(RegQueryValueExW(key, u"TraceLevel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&level), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, 3u);
    DWORD type = 0;
    // Data and size may both be null when only the type is wanted.
    EXPECT_EQ(RegQueryValueExW(key, u"TraceLevel", nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // Values can be read straight from the predefined root, without opening a key first.
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"RootValue", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
}

TEST_F(RegistryApi, QueryValueAGivesUtf8TextWithATerminator) {
    HKEY key = Open(kMonitorKey);
    // The length is given because the string constructor would otherwise stop at the zero. The
    // count is 12 bytes up to the space, 2 for the u-umlaut in UTF-8, 4 for .txt and 1 for the
    // terminator, 19 in all.
    const std::string expected("/tmp/replay \xC3\xBC.txt\0", 19);
    char path[256];
    DWORD type = 0;
    DWORD size = 0;
    // The size reported is that of the converted UTF-8 text, not of the stored UTF-16 data, so a
    // caller can allocate from it directly.
    EXPECT_EQ(RegQueryValueExA(key, "ReadFile", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, expected.size());
    // Five bytes cannot hold the text; the call must report the full 19 again rather than the 5 it
    // was given.
    size = 5;
    EXPECT_EQ(
        RegQueryValueExA(key, "readfile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, expected.size());
    size = sizeof path;
    ASSERT_EQ(
        RegQueryValueExA(key, "ReadFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(path, size), expected);

    // Numbers are not converted; text without a terminator gets one.
    DWORD level = 0;
    size = sizeof level;
    EXPECT_EQ(RegQueryValueExA(key, "TraceLevel", nullptr, nullptr, reinterpret_cast<BYTE*>(&level),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, 3u);
    HKEY writable = Open(kMonitorKey, KEY_ALL_ACCESS);
    // This is ab in UTF-16 little-endian, four bytes with no terminator. Read through the A call
    // it becomes three bytes: a, b and the added zero.
    const BYTE bare[] = {'a', 0, 'b', 0};
    ASSERT_EQ(RegSetValueExW(writable, u"Bare", 0, REG_SZ, bare, sizeof bare), ERROR_SUCCESS);
    size = sizeof path;
    ASSERT_EQ(
        RegQueryValueExA(writable, "Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::string(path, size), std::string("ab\0", 3));
}

TEST_F(RegistryApi, BadArgumentsAndHandles) {
    HKEY key = Open(kMonitorKey);
    HKEY closed = nullptr;
    // Opened directly and not through Open, so that TearDown does not close the same handle a
    // second time.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    DWORD reserved = 0;
    DWORD size = 4;
    BYTE data[4];
    char16_t name[8];
    // The reserved pointer must be null, even if what it points to is zero.
    EXPECT_EQ(RegQueryValueExW(key, u"TraceLevel", &reserved, nullptr, data, &size),
              ERROR_INVALID_PARAMETER);
    // A data buffer without a size is refused, because the call could not know how much room there
    // is.
    EXPECT_EQ(RegQueryValueExW(key, u"TraceLevel", nullptr, nullptr, data, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExW(key, 0, nullptr, &size), ERROR_INVALID_PARAMETER);
    // Null data is refused only with a non-zero byte count; null with 0 bytes is a valid empty
    // value, as WritesGoStraightToTheFile shows.
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_BINARY, nullptr, 4),
              ERROR_INVALID_PARAMETER);

    // A handle already closed, a null one and two numbers that no open call returned. Each has to
    // be rejected by lookup, not followed as a pointer.
    const HKEY badHandles[] = {closed, nullptr, reinterpret_cast<HKEY>(std::uintptr_t{0x1234}),
                               reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u})};
    for (HKEY bad : badHandles) {
        HKEY result = nullptr;
        DWORD chars = 8;
        // The other arguments are valid in these calls, so the handle is the only reason to fail.
        EXPECT_EQ(RegQueryValueExW(bad, u"TraceLevel", nullptr, nullptr, data, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "TraceLevel", nullptr, nullptr, data, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(bad, u"v", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(bad, u"v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteTreeW(bad, u"x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &chars), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
        EXPECT_EQ(
            RegCreateKeyExW(bad, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr),
            ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryApi, OpenKeyPaths) {
    struct OpenCase {
        HKEY parent;
        const char16_t* subKey;
        LONG result;
    };
    // Print has no section of its own in the file, yet it can be opened because keys exist below
    // it.
    HKEY print = Open(u"SYSTEM\\CurrentControlSet\\Control\\Print");
    // A null or empty path opens the parent again as a new handle. One trailing backslash is
    // tolerated, but a leading or doubled one is a malformed path and gives a parameter error, not
    // a missing key. Monitor fails although Monitors exists, so names must match in full.
    const OpenCase cases[] = {
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitor",
         ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"", ERROR_SUCCESS},
        {print, u"printers\\QTL7300\\", ERROR_SUCCESS},
        {print, nullptr, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\\\CurrentControlSet", ERROR_INVALID_PARAMETER},
        {HKEY_LOCAL_MACHINE, u"\\SYSTEM", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qtl::Utf16ToUtf8(qtl::U16View(c.subKey)));
        // Starts as a non-null dummy, so the null check below proves that a failed open clears the
        // output.
        HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
        EXPECT_EQ(RegOpenKeyExW(c.parent, c.subKey, 0, KEY_READ, &key), c.result);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }
    HKEY key = nullptr;
    // 256 characters is one more than Windows allows in a single key name, so this is a parameter
    // error and not a key that was not found.
    const std::u16string longName = u"SYSTEM\\" + std::u16string(256, u'x');
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, longName.c_str(), 0, KEY_READ, &key),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryApi, EnumeratesSubkeysInFileOrder) {
    // The order is that of the sections in the file. Sorted names would put Bench Printer first.
    EXPECT_EQ(Subkeys(Open(kPrintersKey)),
              (std::vector<std::u16string>{u"QTL7300", u"Bench Printer"}));
    // "System" and "SYSTEM" are one key.
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"SYSTEM"});
    HKEY printers = Open(kPrintersKey);
    char16_t name[16];
    DWORD chars = 13;  // "Bench Printer" needs 14 with the terminator
    EXPECT_EQ(RegEnumKeyExW(printers, 1, name, &chars), ERROR_MORE_DATA);
    // Unlike a value query, enumeration does not report the room needed: the count stays at 13. A
    // caller has to grow its buffer by its own rule.
    EXPECT_EQ(chars, 13u);
    chars = 14;
    EXPECT_EQ(RegEnumKeyExW(printers, 1, name, &chars), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Bench Printer");
    chars = 16;
    // There are two subkeys, so index 2 is the first past the end; this result is what ends an
    // enumeration loop.
    EXPECT_EQ(RegEnumKeyExW(printers, 2, name, &chars), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryApi, AccessRightsAreChecked) {
    // Rights are fixed when the handle is opened. All three handles lead to the same key, so any
    // difference below comes from the access mask alone.
    HKEY readOnly = Open(kMonitorKey, KEY_READ);
    HKEY writeOnly = Open(kMonitorKey, KEY_SET_VALUE);
    HKEY generic = Open(kMonitorKey, 0x80000000u | 0x40000000u);  // GENERIC_READ | GENERIC_WRITE
    const BYTE one[4] = {1, 0, 0, 0};
    DWORD size = 0;
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegSetValueExW(readOnly, u"TraceLevel", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"TraceLevel"), ERROR_ACCESS_DENIED);
    // A null subkey would empty the key itself, so it needs more than read access too.
    EXPECT_EQ(RegDeleteTreeW(readOnly, nullptr), ERROR_ACCESS_DENIED);
    // Even asking for the size counts as reading and is denied to a handle opened with
    // KEY_SET_VALUE alone.
    EXPECT_EQ(RegQueryValueExW(writeOnly, u"TraceLevel", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumKeyExW(writeOnly, 0, name, &chars), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExW(writeOnly, u"TraceLevel", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(generic, u"TraceLevel", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(generic, u"TraceLevel", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
}

TEST_F(RegistryApi, HandlesKeepTheirSnapshotUntilTheyWrite) {
    HKEY mine = Open(kMonitorKey, KEY_ALL_ACCESS);
    // Changes the file without using the handle, in place of another program writing while this
    // handle is open.
    ASSERT_EQ(
        qtl::registry::Update([](qtl::registry::Hive& hive) {
            auto& key = hive.CreateKey(
                u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor");
            key.SetValue(qtl::registry::DwordValue(u"TraceLevel", 5));
            key.SetValue(qtl::registry::DwordValue(u"Other", 1));
        }),
        ERROR_SUCCESS);
    DWORD level = 0;
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExW(mine, u"TraceLevel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&level), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, 3u);  // as when opened
    // A handle opened after the update sees the new value, so the old value above comes from the
    // handle's snapshot and not from a lost write.
    HKEY fresh = Open(kMonitorKey);
    ASSERT_EQ(RegQueryValueExW(fresh, u"TraceLevel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&level), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, 5u);

    const BYTE two[4] = {2, 0, 0, 0};
    // Writing through the handle applies the change to the current file, not to the old snapshot;
    // writing the snapshot back would have erased Other.
    ASSERT_EQ(RegSetValueExW(mine, u"Mine", 0, REG_DWORD, two, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(mine, u"Mine", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The write brought the other writer's changes into the snapshot too.
    EXPECT_EQ(RegQueryValueExW(mine, u"Other", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // Only the handle that wrote is refreshed. fresh was opened before this write and still shows
    // its own earlier view.
    EXPECT_EQ(RegQueryValueExW(fresh, u"Mine", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, WritesGoStraightToTheFile) {
    HKEY printer =
        Open(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300", KEY_ALL_ACCESS);
    // Registry numbers are little-endian, so the bytes 00 04 00 00 mean 0x400, the value checked
    // below.
    const BYTE offline[4] = {0x00, 0x04, 0, 0};
    // The lower-case name has to find the existing Attributes value; the old spelling and the
    // place in the list are kept, as the names check below shows.
    ASSERT_EQ(RegSetValueExW(printer, u"attributes", 0, REG_DWORD, offline, 4), ERROR_SUCCESS);
    // A null name sets the key's default value, here with zero bytes of data. It is listed under
    // an empty name at the end.
    ASSERT_EQ(RegSetValueExW(printer, nullptr, 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(printer, u"Device"), ERROR_SUCCESS);
    // Deleting the same value again fails, which also shows that the handle's own view was updated
    // by the first delete.
    EXPECT_EQ(RegDeleteValueW(printer, u"Device"), ERROR_FILE_NOT_FOUND);

    // Loads the file afresh while the handle is still open, so what is found here was written by
    // the calls themselves and not on close.
    const auto hive = qtl::registry::Load();
    const auto* key = hive.FindKey(
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300");
    ASSERT_NE(key, nullptr);
    std::vector<std::u16string> names;
    for (const auto& v : key->values) {
        names.push_back(v.name);
    }
    // Device is gone, the remaining values keep their order and the default value comes last.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"Port", u"Attributes", u"Status", u"Model", u""}));
    EXPECT_EQ(qtl::registry::AsDword(*key->FindValue(u"Attributes")), 0x400u);
    EXPECT_EQ(hive.encoding(), qtl::registry::Encoding::Utf8);
    EXPECT_NE(ReadFile().find("\r\n"), std::string::npos) << "line ends changed";
    // The count equals the sections in the starting text: writing does not add sections for keys
    // that are merely implied.
    EXPECT_EQ(hive.Keys().size(), 5u);
}

TEST_F(RegistryApi, BadWritesAreRefused) {
    HKEY key = Open(kMonitorKey, KEY_ALL_ACCESS);
    // One byte over 1 MiB, that is 1,048,577. The last write in this test uses one byte less and
    // must succeed, which pins the limit exactly.
    const std::vector<BYTE> huge((1u << 20) + 1);
    // Windows allows 16,383 characters in a value name; this is one more.
    const std::u16string longName(16384, u'n');
    EXPECT_EQ(RegSetValueExW(key, u"big", 0, REG_BINARY, huge.data(), DWORD(huge.size())),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, longName.c_str(), 0, REG_BINARY, huge.data(), 1),
              ERROR_INVALID_PARAMETER);
    // The file is read line by line, so a line break inside a name has to be refused before it
    // gets there.
    EXPECT_EQ(RegSetValueExW(key, u"line\nbreak", 0, REG_BINARY, huge.data(), 1),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"largest", 0, REG_BINARY, huge.data(), DWORD(huge.size() - 1)),
              ERROR_SUCCESS);
    // Reading back skips nothing, so the refused writes left no broken lines and the largest value
    // can be parsed again.
    EXPECT_EQ(qtl::registry::Load().skipped(), 0u);
}

TEST_F(RegistryApi, CreateKey) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Talvik\\QTLLoader", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // Recorded at once, because the same variable receives the next handle and this one would
    // otherwise never be closed.
    open_.push_back(key);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The new key is in the file even though no value has been set in it and its handle is still
    // open.
    EXPECT_NE(ReadFile().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvik\\QTLLoader]"),
              std::string::npos);
    // The same path in lower case must open the key just made and not create a second one.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\talvik\\qtlloader", 0, nullptr, 0,
                              KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    open_.push_back(key);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Relative to an open key, and an implied parent counts as existing.
    HKEY print = Open(u"SYSTEM\\CurrentControlSet\\Control\\Print");
    ASSERT_EQ(
        RegCreateKeyExW(print, u"Monitors", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    open_.push_back(key);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Here a null subkey is an error, whereas RegOpenKeyExW takes it to mean the parent itself.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A\\\\B", 0, nullptr, 0, KEY_READ, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryApi, DeleteTree) {
    HKEY print = Open(u"SYSTEM\\CurrentControlSet\\Control\\Print", KEY_ALL_ACCESS);
    // A path may go several levels down; a missing last part is reported and nothing is deleted.
    EXPECT_EQ(RegDeleteTreeW(print, u"Printers\\Missing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegDeleteTreeW(print, u"printers"), ERROR_SUCCESS);
    // The handle used for the delete already shows the result, without being reopened.
    EXPECT_EQ(Subkeys(print), std::vector<std::u16string>{u"Monitors"});
    auto hive = qtl::registry::Load();
    EXPECT_FALSE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"));
    // "Print" was only implied by the keys below it; it stays a key.
    ASSERT_EQ(RegDeleteTreeW(print, u"Monitors"), ERROR_SUCCESS);
    hive = qtl::registry::Load();
    EXPECT_TRUE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print"));
    EXPECT_TRUE(Subkeys(print).empty());

    HKEY monitor = nullptr;
    // Creates Monitors, M and Sub in one call, although Monitors was deleted just above.
    ASSERT_EQ(RegCreateKeyExW(print, u"Monitors\\M\\Sub", 0, nullptr, 0, KEY_READ, nullptr,
                              &monitor, nullptr),
              ERROR_SUCCESS);
    open_.push_back(monitor);
    HKEY m = Open(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\M", KEY_ALL_ACCESS);
    const BYTE one[4] = {1, 0, 0, 0};
    // Gives M a value as well as a subkey, so that the next call has both kinds of content to
    // clear.
    ASSERT_EQ(RegSetValueExW(m, u"v", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(m, nullptr), ERROR_SUCCESS);  // values and subkeys, not the key
    hive = qtl::registry::Load();
    const auto* kept =
        hive.FindKey(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\M");
    // FindKey has to return the key itself here: it must survive while its value v and the subkey
    // Sub are gone.
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->values.empty());
    EXPECT_FALSE(
        hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\M\\Sub"));
    // The root cannot be emptied, whether it is named by a null path or by a lone backslash.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"\\"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryApi, WritingThroughADeletedKeyFails) {
    // Opened before the delete, so the handle outlives its key and its snapshot still holds the
    // old content.
    HKEY printer =
        Open(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench Printer", KEY_ALL_ACCESS);
    HKEY printers = Open(kPrintersKey, KEY_ALL_ACCESS);
    ASSERT_EQ(RegDeleteTreeW(printers, u"Bench Printer"), ERROR_SUCCESS);
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(printer, u"Status", 0, REG_DWORD, one, 4), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    // Creating a subkey would bring the deleted parent back as an implied key, so this has to fail
    // as well.
    EXPECT_EQ(RegCreateKeyExW(printer, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    // Neither of the two refused calls may have put the key back in the file.
    EXPECT_FALSE(qtl::registry::Load().KeyExists(
        u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench Printer"));
}

}  // namespace
