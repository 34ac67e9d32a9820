// The printer table kept in the registry file: adding, replacing and removing
// printers, and what the Windows calls then see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <vector>

#include "qtl/kernel.h"
#include "qtl/spooler.h"
#include "spooler_test_fixture.h"

namespace qtl::spooler {

// Kept in the record's own namespace so that argument-dependent lookup finds it from inside
// gmock's ElementsAre and Optional. A field left out here could differ unseen.
bool operator==(const PrinterRecord& a, const PrinterRecord& b) {
    return a.name == b.name && a.port == b.port && a.device == b.device &&
           a.attributes == b.attributes && a.status == b.status && a.model == b.model;
}

// Printed when a match fails. It gives the name's length because a char stream has no inserter for
// UTF-16 text.
void PrintTo(const PrinterRecord& r, std::ostream* out) {
    *out << "printer of " << r.name.size() << " characters, attributes " << r.attributes
         << ", status " << r.status;
}

}  // namespace qtl::spooler

namespace {

using qtl::spooler::AddPrinter;
using qtl::spooler::DefaultPrinterName;
using qtl::spooler::FindPrinter;
using qtl::spooler::ListPrinters;
using qtl::spooler::PrinterRecord;
using qtl::spooler::RemovePrinter;
using ::testing::ElementsAre;
using ::testing::Optional;

// The two records differ in every field but the model, so a field read back from the wrong printer
// shows up.
const PrinterRecord kUsb{u"Talvik USB", u"USB001", u"/dev/usb/lp0", 0, 0x80, u"QTL7300"};
const PrinterRecord kCom{u"Talvik COM", u"COM1:", u"/dev/ttyS0", PRINTER_ATTRIBUTE_WORK_OFFLINE, 0,
                         u"QTL7300"};

std::vector<std::u16string> NamesOf(const std::vector<PrinterRecord>& printers) {
    std::vector<std::u16string> names;
    for (const PrinterRecord& p : printers) {
        names.push_back(p.name);
    }
    return names;
}

using SpoolerTable = spooler_test::SpoolerFixture;

TEST_F(SpoolerTable, AMissingRegistryFileIsAnEmptyTable) {
    EXPECT_TRUE(ListPrinters().empty());
    EXPECT_EQ(FindPrinter(u"Talvik USB"), std::nullopt);
    EXPECT_EQ(DefaultPrinterName(), std::nullopt);
}

TEST_F(SpoolerTable, AddedPrintersReadBackInOrderOfAddition) {
    ASSERT_EQ(AddPrinter(kUsb, true), 0u);
    ASSERT_EQ(AddPrinter(kCom, false), 0u);
    EXPECT_THAT(ListPrinters(), ElementsAre(kUsb, kCom));
    // The lookup ignores case, yet the record comes back with the name as it was stored.
    EXPECT_THAT(FindPrinter(u"talvik com"), Optional(kCom));
    EXPECT_THAT(DefaultPrinterName(), Optional(std::u16string(u"Talvik USB")));

    // ... and the Windows calls see them too.
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Talvik COM", &handle, nullptr));
    DWORD needed = 0;
    // Called without a buffer only to learn the size, so its result is not checked; the second
    // call must then succeed with exactly that many bytes.
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(handle, 2, buffer.data(), needed, &needed));
    PRINTER_INFO_2W info{};
    // Only the struct is copied; its text pointers stay as they are, so buffer has to outlive the
    // reads of info.
    std::memcpy(&info, buffer.data(), sizeof info);
    EXPECT_EQ(std::u16string(info.pPortName), u"COM1:");
    EXPECT_EQ(info.Attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    ClosePrinter(handle);
}

TEST_F(SpoolerTable, ReplacingAPrinterKeepsItsPlaceAndSpelling) {
    ASSERT_EQ(AddPrinter(kUsb, false), 0u);
    ASSERT_EQ(AddPrinter(kCom, false), 0u);
    PrinterRecord changed = kUsb;
    // Differs from the stored name in case alone, which makes this add a replacement instead of a
    // third printer.
    changed.name = u"TALVIK usb";
    changed.port = u"USB002";
    changed.attributes = PRINTER_ATTRIBUTE_WORK_OFFLINE;
    ASSERT_EQ(AddPrinter(changed, true), 0u);

    // All new fields win except the name: the first spelling stays, and the default reads back as
    // Talvik USB too, not as TALVIK usb.
    PrinterRecord expected = changed;
    expected.name = kUsb.name;
    EXPECT_THAT(ListPrinters(), ElementsAre(expected, kCom));
    EXPECT_THAT(DefaultPrinterName(), Optional(kUsb.name));
}

TEST_F(SpoolerTable, EmptyTextsAreNoValues) {
    ASSERT_EQ(AddPrinter(kUsb, false), 0u);
    PrinterRecord bare{kUsb.name, u"USB001", u"", 0, 0, u""};
    ASSERT_EQ(AddPrinter(bare, false), 0u);
    EXPECT_THAT(FindPrinter(kUsb.name), Optional(bare));

    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(kUsb.name.c_str(), &handle, nullptr));
    BYTE data[256];
    DWORD needed = 0;
    // The first add stored /dev/usb/lp0; the empty device of the second has to remove that value,
    // not keep it as an empty text.
    EXPECT_EQ(GetPrinterDataW(handle, u"Device", nullptr, data, sizeof data, &needed),
              ERROR_FILE_NOT_FOUND);
    ClosePrinter(handle);
}

TEST_F(SpoolerTable, NamesThatCannotBeKeysAreRefused) {
    // A backslash separates the levels of a registry key path, so a name holding one would split
    // into nested keys.
    for (const char16_t* name : {u"", u"Talvik\\USB", u"\\\\server\\Talvik"}) {
        PrinterRecord bad = kUsb;
        bad.name = name;
        EXPECT_EQ(AddPrinter(bad, true), ERROR_INVALID_PRINTER_NAME);
    }
    EXPECT_TRUE(ListPrinters().empty());
    EXPECT_EQ(DefaultPrinterName(), std::nullopt);
}

TEST_F(SpoolerTable, AnUnwritableRegistryFileGives5) {
    // A path below a regular file cannot be opened by any user, even root, which permission bits
    // alone would not ensure.
    const std::string notAFolder = folder_ + "/plain-file";
    std::ofstream(notAFolder) << "x";
    ::setenv("QTL_REGISTRY", (notAFolder + "/registry.reg").c_str(), 1);
    EXPECT_EQ(AddPrinter(kUsb, false), ERROR_ACCESS_DENIED);
}

TEST_F(SpoolerTable, RemovingAPrinterTakesItsSubkeysAndTheDefaultThatNamedIt) {
    WriteRegistry(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers]
"Default"="Talvik USB"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik USB]
"Port"="USB001"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik USB\PrinterDriverData]
"Paper"=dword:00000001

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik COM]
"Port"="COM1:"
)");
    // The name is given in lower case while the key and the default both say Talvik USB, so
    // removal has to match without case.
    ASSERT_EQ(RemovePrinter(u"talvik usb"), 0u);
    EXPECT_THAT(NamesOf(ListPrinters()), ElementsAre(u"Talvik COM"));
    EXPECT_EQ(DefaultPrinterName(), std::nullopt);
    char16_t name[64];
    DWORD size = 64;
    EXPECT_FALSE(GetDefaultPrinterW(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SpoolerTable, RemovingAnotherPrinterKeepsTheDefault) {
    ASSERT_EQ(AddPrinter(kUsb, true), 0u);
    ASSERT_EQ(AddPrinter(kCom, false), 0u);
    ASSERT_EQ(RemovePrinter(kCom.name), 0u);
    EXPECT_THAT(ListPrinters(), ElementsAre(kUsb));
    EXPECT_THAT(DefaultPrinterName(), Optional(kUsb.name));
}

TEST_F(SpoolerTable, RemovingAnUnknownPrinterGives1801AndChangesNothing) {
    ASSERT_EQ(AddPrinter(kUsb, true), 0u);
    const std::string before = ReadRegistry();
    // A mere prefix of Talvik USB must not match.
    EXPECT_EQ(RemovePrinter(u"Talvik"), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(RemovePrinter(u""), ERROR_INVALID_PRINTER_NAME);
    // Compares the file's whole text, so even a rewrite of the same values in another layout would
    // fail.
    EXPECT_EQ(ReadRegistry(), before);
}

}  // namespace
