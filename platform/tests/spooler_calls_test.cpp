// The spooler's Windows calls against a small printer table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtl/kernel.h"
#include "qtl/registry.h"
#include "qtl/spooler.h"
#include "spooler_test_fixture.h"

namespace {

using spooler_test::kThreePrinters;
using ::testing::ElementsAre;

// Fills buffers before a call, so that a byte written where none belongs shows up as a changed
// value.
constexpr BYTE kGuard = 0xA5;

// A printer handle that is closed at the end of the test.
class OpenPrinter {
  public:
    // A failed open is only remembered here. Tests check ok() before they use the handle.
    explicit OpenPrinter(const char16_t* name) { ok_ = OpenPrinterW(name, &handle_, nullptr); }
    ~OpenPrinter() {
        if (handle_ != nullptr) {
            ClosePrinter(handle_);
        }
    }
    // A copy would close the same handle a second time.
    OpenPrinter(const OpenPrinter&) = delete;
    OpenPrinter& operator=(const OpenPrinter&) = delete;

    BOOL ok() const { return ok_; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
    BOOL ok_ = 0;
};

// Building a string from a null pointer is undefined, so a missing text becomes a visible "(null)"
// and fails the comparison instead.
std::u16string Text(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

// Level-2 information of an open printer, fetched the way callers do: the
// size first, then the data into a buffer of that size.
std::vector<BYTE> PrinterInfo2(HANDLE printer) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    // The record's text pointers point into this buffer. Returning the local vector keeps its
    // storage, whereas a copy of the vector would leave them pointing at the old one.
    return buffer;
}

// Copies the record out, as a byte vector holds no PRINTER_INFO_2W object to refer to. The copied
// pointers still lead into `buffer`, which must outlive any use of the texts; numbers such as
// Attributes may be read from a temporary buffer.
PRINTER_INFO_2W AsInfo2(const std::vector<BYTE>& buffer) {
    PRINTER_INFO_2W info{};
    std::memcpy(&info, buffer.data(), sizeof info);
    return info;
}

class SpoolerCalls : public spooler_test::SpoolerFixture {
  protected:
    void SetUp() override {
        // An override replaces the base set-up, so it has to be called by hand. Tests that need
        // another table call WriteRegistry again and replace this one.
        SpoolerFixture::SetUp();
        WriteRegistry(kThreePrinters);
    }
};

TEST_F(SpoolerCalls, OpenedPrinterReportsItsTableEntry) {
    OpenPrinter printer(u"Talvik QTL7300 USB");
    ASSERT_TRUE(printer.ok());
    const std::vector<BYTE> buffer = PrinterInfo2(printer.get());
    const PRINTER_INFO_2W info = AsInfo2(buffer);
    EXPECT_EQ(Text(info.pPrinterName), u"Talvik QTL7300 USB");
    EXPECT_EQ(Text(info.pPortName), u"USB001");
    EXPECT_EQ(Text(info.pDriverName), u"QTL7300");
    EXPECT_EQ(info.pServerName, nullptr);
    EXPECT_EQ(info.Attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    EXPECT_EQ(info.Status, 0x80u);
}

TEST_F(SpoolerCalls, PrinterNamesCompareWithoutRegardToCase) {
    OpenPrinter printer(u"tALVIK qtl7300 com");
    ASSERT_TRUE(printer.ok());
    const std::vector<BYTE> buffer = PrinterInfo2(printer.get());
    const PRINTER_INFO_2W info = AsInfo2(buffer);
    // The name comes back as the table spells it.
    EXPECT_EQ(Text(info.pPrinterName), u"Talvik QTL7300 COM");
    EXPECT_EQ(Text(info.pPortName), u"COM1:");
    EXPECT_EQ(info.Attributes, 0u);
}

TEST_F(SpoolerCalls, OpenFailsWithInvalidPrinterNameForNamesNotInTheTable) {
    // Near misses: a name cut short, one with a trailing space, and one with a key name in front.
    // The empty and the null name must end in the same error, not in a crash or a default.
    const char16_t* names[] = {u"Talvik QTL7300", u"Talvik QTL7300 USB ", u"", nullptr,
                               u"Printers\\Talvik QTL7300 USB"};
    for (const char16_t* name : names) {
        SCOPED_TRACE(testing::Message() << "name " << (name ? "given" : "null"));
        // Starts as a non-null value, so the last check proves that a failed open sets the handle
        // to null.
        HANDLE handle = reinterpret_cast<HANDLE>(1);
        SetLastError(0);
        EXPECT_FALSE(OpenPrinterW(name, &handle, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
        EXPECT_EQ(handle, nullptr);
    }
}

// Out of file descriptors the table cannot be read: the call says so
// instead of calling a printer of the table unknown.
TEST_F(SpoolerCalls, OpenWithoutRoomForTheTableSaysSoInsteadOfAnUnknownPrinter) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit: nothing more opens.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = saved;
    // The limit is one above the highest number allowed. If `lowest` is 5, descriptors 0 to 4 are
    // taken and 5 is now forbidden. Only the soft limit changes, so the old value can be put back.
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    HANDLE handle = nullptr;
    SetLastError(0);
    // The results are collected while the limit holds and checked after it is lifted. An assertion
    // that returned in between would leave the whole test process unable to open files.
    const BOOL opened = OpenPrinterW(u"Talvik QTL7300 USB", &handle, nullptr);
    const DWORD error = GetLastError();
    const DWORD valueError = qtl::spooler::MissingPrinterError();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(valueError, ERROR_TOO_MANY_OPEN_FILES);
    // With room again, the same printer opens.
    OpenPrinter printer(u"Talvik QTL7300 USB");
    EXPECT_TRUE(printer.ok());
    // The reported reason follows the present state: once the table can be read again, a missing
    // printer is simply an unknown name.
    EXPECT_EQ(qtl::spooler::MissingPrinterError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerCalls, OpenWithAllAccessAsTheCallersAskForIt) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Zeta Laser", &handle, &defaults));
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(SpoolerCalls, ClosedOrForeignHandlesAreRefused) {
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Zeta Laser", &handle, nullptr));
    ASSERT_TRUE(ClosePrinter(handle));

    int notAHandle = 0;
    // Three kinds of bad handle: one already closed, null, and an address that OpenPrinterW never
    // gave out. No printer is opened after the close above, so the closed value cannot have been
    // handed out again.
    for (HANDLE bad : {handle, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&notAHandle)}) {
        DWORD needed = 0;
        EXPECT_FALSE(ClosePrinter(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetPrinterW(bad, 2, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // GetPrinterDataW returns its error code directly, while the two calls before it return
        // FALSE and leave the code to GetLastError.
        EXPECT_EQ(GetPrinterDataW(bad, u"Port", nullptr, nullptr, 0, &needed),
                  ERROR_INVALID_HANDLE);
    }
}

// An open handle stands for a name, not for a snapshot of the entry. Adding a printer under an
// existing name replaces the entry, and the next query sees the new attributes.
TEST_F(SpoolerCalls, EveryCallReadsTheTableAnew) {
    OpenPrinter printer(u"Talvik QTL7300 COM");
    ASSERT_TRUE(printer.ok());
    // The technician sets the printer to work offline while the handle is open.
    ASSERT_EQ(qtl::spooler::AddPrinter({u"Talvik QTL7300 COM", u"COM1:", u"/dev/ttyS0",
                                        PRINTER_ATTRIBUTE_WORK_OFFLINE, 0, u"QTL7300"},
                                       false),
              0u);
    EXPECT_EQ(AsInfo2(PrinterInfo2(printer.get())).Attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);

    // Removal does not invalidate the handle: the query fails with the error for an unknown name
    // rather than with ERROR_INVALID_HANDLE.
    ASSERT_EQ(qtl::spooler::RemovePrinter(u"Talvik QTL7300 COM"), 0u);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(printer.get(), 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerCalls, GetPrinterOffersLevelTwoOnly) {
    OpenPrinter printer(u"Zeta Laser");
    ASSERT_TRUE(printer.ok());
    // Large enough that a refusal can only come from the level, not from the size. Level 4 is
    // refused here although EnumPrintersW accepts it.
    std::vector<BYTE> buffer(4096);
    DWORD needed = 0;
    for (DWORD level : {0u, 1u, 3u, 4u}) {
        EXPECT_FALSE(GetPrinterW(printer.get(), level, buffer.data(), 4096, &needed));
        EXPECT_EQ(GetLastError(), 124u) << "level " << level;
    }
}

// One row of the buffer test. INT32_MIN in sizeAgainstNeed is a marker for a buffer size of 0,
// whatever the need is.
struct BufferCase {
    const char* what;
    bool nullBuffer;
    int sizeAgainstNeed;  // buffer size = need + this
    bool succeeds;
};

const BufferCase kBufferCases[] = {
    {"null buffer", true, 0, false},           {"one byte short", false, -1, false},
    {"empty buffer", false, INT32_MIN, false}, {"exact size", false, 0, true},
    {"larger than needed", false, 64, true},
};

DWORD SizeFor(const BufferCase& c, DWORD need) {
    // The marker must be caught before the addition: the sum would be negative and turn into a
    // huge size. For a need of 200 the other rows give 199, 200 and 264.
    if (c.sizeAgainstNeed == INT32_MIN) {
        return 0;
    }
    return static_cast<DWORD>(static_cast<int>(need) + c.sizeAgainstNeed);
}

TEST_F(SpoolerCalls, GetPrinterFailsWith122UntilTheBufferHoldsRecordAndTexts) {
    OpenPrinter printer(u"Talvik QTL7300 USB");
    ASSERT_TRUE(printer.ok());
    // The size query sets the yardstick for the rows below. The three texts take 19, 7 and 8
    // UTF-16 units with their terminators, which is 34 units or 68 bytes behind the record.
    DWORD need = 0;
    ASSERT_FALSE(GetPrinterW(printer.get(), 2, nullptr, 0, &need));
    // The record and at least its three texts with terminators.
    ASSERT_GE(need, sizeof(PRINTER_INFO_2W) + 2 * (19 + 7 + 8));

    for (const BufferCase& c : kBufferCases) {
        SCOPED_TRACE(c.what);
        const DWORD size = SizeFor(c, need);
        // The 16 extra bytes are not announced to the call. They catch an overrun, and they keep
        // the pointer non-null and buffer[0] readable when the size is 0.
        std::vector<BYTE> buffer(size + 16, kGuard);
        DWORD needed = 0;
        const BOOL ok =
            GetPrinterW(printer.get(), 2, c.nullBuffer ? nullptr : buffer.data(), size, &needed);
        EXPECT_EQ(ok != 0, c.succeeds);
        // The need is reported alike on success and failure, and does not depend on the size
        // offered.
        EXPECT_EQ(needed, need);
        if (!c.succeeds) {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(buffer[0], kGuard) << "nothing is written into a buffer too small";
            // Without success there is no record in the buffer, and reading pointers from it would
            // be meaningless.
            continue;
        }
        // Starts at the need, not at the size: with 64 spare bytes, those and the 16 guard bytes
        // must all be untouched.
        for (std::size_t i = need; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "written past the need at " << i;
        }
        const PRINTER_INFO_2W info = AsInfo2(buffer);
        // Texts lie behind the record and inside the buffer.
        for (const char16_t* text : {info.pPrinterName, info.pPortName, info.pDriverName}) {
            const BYTE* at = reinterpret_cast<const BYTE*>(text);
            EXPECT_GE(at, buffer.data() + sizeof(PRINTER_INFO_2W));
            EXPECT_LT(at, buffer.data() + need);
        }
        EXPECT_EQ(Text(info.pPortName), u"USB001");
    }
}

std::string LongModel(std::size_t chars) {
    return std::string(chars, 'M');
}

// One call and what it must give. `size` is the byte count told to the call, also in rows that
// pass a null buffer, and `needed` is expected on failure too.
struct DataCase {
    const char* what;
    std::size_t modelChars;
    bool nullBuffer;
    DWORD size;
    DWORD result;
    DWORD needed;
};

// A model of n characters takes 2 (n + 1) bytes as UTF-16 with its terminator.
const DataCase kModelCases[] = {
    {"size query", 7, true, 0, ERROR_MORE_DATA, 16},
    {"null buffer said to be large", 7, true, 256, ERROR_MORE_DATA, 16},
    {"one byte short", 7, false, 15, ERROR_MORE_DATA, 16},
    {"exact size", 7, false, 16, ERROR_SUCCESS, 16},
    {"fills 256 bytes exactly", 127, false, 256, ERROR_SUCCESS, 256},
    {"longer than 256 bytes", 128, false, 256, ERROR_MORE_DATA, 258},
};

TEST_F(SpoolerCalls, GetPrinterDataFollowsTheMoreDataProtocol) {
    for (const DataCase& c : kModelCases) {
        SCOPED_TRACE(c.what);
        // Each row writes a table with the single printer "Talvik". The raw text stops inside the
        // quotes of "Model", so that the generated model and the closing quote can be added. A key
        // outside the printers stands first and must not disturb the lookup.
        WriteRegistry(std::string(R"(
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]
"AutoStart"=dword:00000000

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik]
"Port"="USB001"
"Model"=")") + LongModel(c.modelChars) +
                      "\"\n");
        // Opened after the table is written, since the name must be found there, and closed again
        // at the end of the row.
        OpenPrinter printer(u"Talvik");
        ASSERT_TRUE(printer.ok());
        std::vector<BYTE> buffer(c.size + 16, kGuard);
        DWORD type = 0;
        DWORD needed = 0;
        EXPECT_EQ(GetPrinterDataW(printer.get(), u"Model", &type,
                                  c.nullBuffer ? nullptr : buffer.data(), c.size, &needed),
                  c.result);
        EXPECT_EQ(needed, c.needed);
        // The type is filled in even when the data did not fit, so a size query also tells the
        // caller what kind of value to expect.
        EXPECT_EQ(type, REG_SZ);
        if (c.result == ERROR_SUCCESS) {
            std::u16string model(c.modelChars, u'M');
            // c_str() ends in a zero unit, so comparing all `needed` bytes checks the terminator
            // too: 7 characters and the terminator make 16 bytes.
            EXPECT_EQ(std::memcmp(buffer.data(), model.c_str(), c.needed), 0);
        } else if (!c.nullBuffer) {
            EXPECT_EQ(buffer[0], kGuard);
        }
        // Only the bytes past the announced size are checked here, as a successful call may use
        // everything before it.
        for (std::size_t i = c.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "written past the buffer at " << i;
        }
    }
}

TEST_F(SpoolerCalls, GetPrinterDataReadsOtherValuesWithTheirTypes) {
    OpenPrinter printer(u"Talvik QTL7300 USB");
    ASSERT_TRUE(printer.ok());
    BYTE data[64] = {};
    DWORD type = 0;
    DWORD needed = 0;
    ASSERT_EQ(GetPrinterDataW(printer.get(), u"attributes", &type, data, sizeof data, &needed), 0u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(needed, 4u);
    DWORD attributes = 0;
    // Copied because a byte array need not be aligned for a DWORD.
    std::memcpy(&attributes, data, 4);
    EXPECT_EQ(attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    // `type` may be left out.
    EXPECT_EQ(GetPrinterDataW(printer.get(), u"Port", nullptr, data, sizeof data, &needed), 0u);
    // "USB001" and its terminator are 7 units of 2 bytes.
    EXPECT_EQ(needed, 14u);
}

TEST_F(SpoolerCalls, GetPrinterDataOfAValueThePrinterDoesNotHaveGives2) {
    OpenPrinter printer(u"Zeta Laser");  // has no Model
    ASSERT_TRUE(printer.ok());
    BYTE data[256];
    DWORD needed = 0;
    // The buffer is large enough and the printer exists, so the error speaks of the value alone.
    // Other printers do have a Model, and none of theirs may be returned instead.
    EXPECT_EQ(GetPrinterDataW(printer.get(), u"Model", nullptr, data, sizeof data, &needed),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrinterDataW(printer.get(), u"Colour", nullptr, data, sizeof data, &needed),
              ERROR_FILE_NOT_FOUND);
}

// Names of the printers in an enumeration result at `level`.
std::vector<std::u16string> EnumeratedNames(DWORD level, const std::vector<BYTE>& buffer,
                                            DWORD count) {
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < count; ++i) {
        // The records stand back to back at the start of the buffer, so record i begins at i times
        // the record size. The two levels differ in that size, and using the wrong one would read
        // from the middle of a record. Any level other than 2 is read as level 4.
        if (level == 2) {
            PRINTER_INFO_2W info{};
            std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
            names.push_back(Text(info.pPrinterName));
        } else {
            PRINTER_INFO_4W info{};
            std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
            names.push_back(Text(info.pPrinterName));
        }
    }
    return names;
}

TEST_F(SpoolerCalls, EnumPrintersListsTheTableInFileOrderAtBothLevels) {
    for (DWORD level : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        DWORD needed = 0;
        // A non-zero start shows that the failing call really writes 0 here.
        DWORD returned = 7;
        const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        ASSERT_FALSE(EnumPrintersW(flags, nullptr, level, nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(returned, 0u);

        std::vector<BYTE> buffer(needed + 16, kGuard);
        // One byte short must fail as a whole, not return fewer printers. The call also writes
        // `needed` again, and the successful call below relies on getting the full size back.
        ASSERT_FALSE(
            EnumPrintersW(flags, nullptr, level, buffer.data(), needed - 1, &needed, &returned));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

        ASSERT_TRUE(
            EnumPrintersW(flags, nullptr, level, buffer.data(), needed, &needed, &returned));
        ASSERT_EQ(returned, 3u);
        EXPECT_THAT(EnumeratedNames(level, buffer, returned),
                    ElementsAre(u"Zeta Laser", u"Talvik QTL7300 USB", u"Talvik QTL7300 COM"));
        for (std::size_t i = needed; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "written past the need at " << i;
        }
    }
}

TEST_F(SpoolerCalls, EnumPrintersLevelTwoCarriesPortsAndAttributes) {
    DWORD needed = 0;
    DWORD returned = 0;
    // Only the size is wanted. The call fails as intended, so its result is not looked at.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(
        EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 3u);
    PRINTER_INFO_2W usb{};
    // One record size into the buffer lies the second record, which is the USB printer in table
    // order.
    std::memcpy(&usb, buffer.data() + sizeof usb, sizeof usb);
    EXPECT_EQ(Text(usb.pPortName), u"USB001");
    EXPECT_EQ(usb.Attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    EXPECT_EQ(usb.Status, 0x80u);
}

TEST_F(SpoolerCalls, EnumPrintersCountsEveryTablePrinterAsLocal) {
    struct {
        DWORD flags;
        DWORD count;
    } const cases[] = {
        {PRINTER_ENUM_LOCAL, 3},
        {PRINTER_ENUM_CONNECTIONS, 0},
        {PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 3},
    };
    for (const auto& c : cases) {
        DWORD needed = 0;
        DWORD returned = 0;
        std::vector<BYTE> buffer(4096);
        ASSERT_TRUE(EnumPrintersW(c.flags, nullptr, 4, buffer.data(), 4096, &needed, &returned));
        EXPECT_EQ(returned, c.count) << "flags " << c.flags;
    }
}

TEST_F(SpoolerCalls, EnumPrintersOfAnEmptyTableSucceedsWithNothing) {
    WriteRegistry("");
    // Both numbers start at 99 so that the zeros below must come from the call. An empty table
    // needs no bytes, so even the null buffer is enough: callers cannot count on the size query
    // failing.
    DWORD needed = 99;
    DWORD returned = 99;
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
}

TEST_F(SpoolerCalls, EnumPrintersRefusesOtherLevelsAndServers) {
    std::vector<BYTE> buffer(4096);
    DWORD needed = 0;
    DWORD returned = 0;
    EXPECT_FALSE(
        EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), 4096, &needed, &returned));
    EXPECT_EQ(GetLastError(), 124u);
    // An array rather than a literal, because the parameter points to characters that are not
    // const.
    char16_t server[] = u"\\\\server";
    EXPECT_FALSE(
        EnumPrintersW(PRINTER_ENUM_LOCAL, server, 2, buffer.data(), 4096, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// One row of the default-printer test. `error` is compared only in failing rows and `name` only in
// succeeding ones, which is why the latter may be null.
struct DefaultCase {
    const char* what;
    const char* defaultLine;  // the Default line of the Printers key, if any
    BOOL succeeds;
    DWORD error;
    const char16_t* name;
};

const DefaultCase kDefaultCases[] = {
    {"default set", R"("Default"="Talvik QTL7300 COM")", 1, 0, u"Talvik QTL7300 COM"},
    {"spelt in another case", R"("Default"="talvik qtl7300 com")", 1, 0, u"Talvik QTL7300 COM"},
    {"no default", "", 0, ERROR_FILE_NOT_FOUND, nullptr},
    {"names no printer", R"("Default"="Gone")", 0, ERROR_FILE_NOT_FOUND, nullptr},
    {"empty text", R"("Default"="")", 0, ERROR_FILE_NOT_FOUND, nullptr},
    {"not a text", R"("Default"=dword:00000001)", 0, ERROR_FILE_NOT_FOUND, nullptr},
};

TEST_F(SpoolerCalls, GetDefaultPrinterNamesATablePrinterOrFailsWith2) {
    for (const DefaultCase& c : kDefaultCases) {
        SCOPED_TRACE(c.what);
        // The default is a value of the Printers key itself, while each printer is a subkey below
        // it. An empty defaultLine leaves just a blank line, so the key exists without a default.
        WriteRegistry(std::string(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers]
)") + c.defaultLine + R"(

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik QTL7300 COM]
"Port"="COM1:"
)");
        char16_t name[64] = {};
        DWORD size = 64;
        // Cleared so that an error left by the previous row cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(GetDefaultPrinterW(name, &size), c.succeeds);
        if (c.succeeds) {
            // In the row with the other case the answer still has the table's spelling, so the
            // name comes from the printer found and not from the default's text.
            EXPECT_EQ(std::u16string(name), c.name);
            // Counted in characters with the terminator, not in bytes: 18 and 1 make 19.
            EXPECT_EQ(size, std::u16string_view(c.name).size() + 1);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(SpoolerCalls, GetDefaultPrinterReportsTheSizeInCharactersWhenTheBufferIsTooSmall) {
    const DWORD need = 19;  // "Talvik QTL7300 USB" and the terminator
    // No room, room for a terminator alone, and 18, where the text would fit but its terminator
    // would not.
    for (DWORD capacity : {0u, 1u, need - 1}) {
        // The array is larger than the capacity told to the call, so a write that ignores the
        // capacity shows up as a lost '#'.
        char16_t name[64];
        std::fill(std::begin(name), std::end(name), u'#');
        DWORD size = capacity;
        EXPECT_FALSE(GetDefaultPrinterW(capacity == 0 ? nullptr : name, &size));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(size, need);
        EXPECT_EQ(name[0], u'#') << "capacity " << capacity;
    }
    // Exactly the size reported above, which proves that the reported need is enough.
    char16_t name[19];
    DWORD size = need;
    ASSERT_TRUE(GetDefaultPrinterW(name, &size));
    EXPECT_EQ(std::u16string(name), u"Talvik QTL7300 USB");
}

}  // namespace
