// The second entry set (pPrtOpenW ... pPrtClose) against the first: the same
// dialogue with the printer, the same refusals, and pPrtOpenA's extra level of
// indirection to the caller's handle variable.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "prt_api.h"
#include "qtl/testing/prt_fixture.h"

namespace norvik {
namespace {

// Uses the same fixture and running monitor as the first set's tests, so a difference in outcome
// comes from the entry points. A handle from PrtOpenW is also passed to the second set's calls, so
// both sets must share one kind of handle.
class SecondEntrySet : public testing::PrtFixture {
  protected:
    void SetUp() override {
        PrtFixture::SetUp();
        StartMonitor();
    }
};

TEST_F(SecondEntrySet, RunsTheWholeDialogueWithThePrinter) {
    PRTHANDLE handle = nullptr;
    // pPrtOpenA takes the address of a pointer to the handle variable, not the address of the
    // variable itself. It must fill handle through both levels and leave handleAddress pointing
    // where it did.
    PRTHANDLE* handleAddress = &handle;
    ASSERT_EQ(pPrtOpenA(&handleAddress, "Talvik QTL7300"), 0u);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handleAddress, &handle);
    ASSERT_EQ(pPrtClaim(handle, 10000), 0u);

    DWORD written = 0;
    ASSERT_EQ(pPrtWrite(handle, "\x1b\x07L7", 4, &written), 0u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(printer_.ReceiveText(4), "\x1b\x07L7");

    printer_.Send(
        "\x1b[5!t\x02"
        "abc\x03");
    LONG params[PRT_MAX_PARAMS] = {};
    char data[64] = {};
    // count and length go in as the room in params and data and come back as the amounts
    // delivered: 64 bytes of room become a length of 3. A further read would need them set again.
    DWORD type = 0, count = PRT_MAX_PARAMS, length = sizeof data;
    ASSERT_EQ(pPrtRead(handle, 20000, &type, params, &count, data, &length), 0u);
    EXPECT_EQ(type, PRT_CONTROL_POINT);
    EXPECT_EQ(std::vector<LONG>(params, params + count), std::vector<LONG>{5});
    EXPECT_EQ(std::string(data, length), "abc");

    const DWORD baud = 115200;
    DWORD outLength = 0;
    EXPECT_EQ(pPrtIoCtlW(handle, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baud, 4, nullptr, &outLength),
              0u);
    EXPECT_EQ(pPrtIoCtlA(handle, IOCTL_SERIAL_SET_BAUD_RATE, "", &baud, 4, nullptr, &outLength),
              0u);

    EXPECT_EQ(pPrtRelease(handle), 0u);
    // Closing takes the handle's address directly; the extra level belongs to pPrtOpenA.
    EXPECT_EQ(pPrtClose(&handle), 0u);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(SecondEntrySet, BothOpenCallsFindAPrinterWithANameBeyondAscii) {
    // One printer is looked up by the same name in two encodings. U+00DC is C3 9C in UTF-8 and
    // U+03A9 is CE A9, so the narrow call must treat its bytes as UTF-8; taking them as single
    // characters would give a name with no match.
    AddPrinter(u"Talvik \u00DC \u03A9", u"USB002", printer_.slave());
    PRTHANDLE narrow = nullptr;
    PRTHANDLE* narrowAddress = &narrow;
    EXPECT_EQ(pPrtOpenA(&narrowAddress, "Talvik \xC3\x9C \xCE\xA9"), 0u);
    EXPECT_NE(narrow, nullptr);
    PRTHANDLE wide = nullptr;
    EXPECT_EQ(pPrtOpenW(&wide, u"Talvik \u00DC \u03A9"), 0u);
    EXPECT_NE(wide, nullptr);
    EXPECT_EQ(pPrtClose(&narrow), 0u);
    EXPECT_EQ(pPrtClose(&wide), 0u);
}

TEST_F(SecondEntrySet, RefusesWhatTheFirstSetRefuses) {
    PRTHANDLE opened = nullptr;
    ASSERT_EQ(PrtOpenW(&opened, kPrinter), 0u);  // open, never claimed

    // One character over the limit of 256, so the open fails on length and not as an unknown
    // printer.
    const std::string longName(257, 'n');
    const DWORD baud = 115200;
    PRTHANDLE none = nullptr;
    PRTHANDLE firstSlot = reinterpret_cast<PRTHANDLE>(1);
    PRTHANDLE secondSlot = reinterpret_cast<PRTHANDLE>(1);
    PRTHANDLE* secondAddress = &secondSlot;
    // Gives pPrtOpenA a valid outer address whose target is null. PrtOpenA has no such case, so
    // that row compares it with a plain null argument.
    PRTHANDLE* noAddress = nullptr;
    DWORD written = 0, type = 0, count = 2, length = 0, outLength = 0;
    LONG params[2];

    // Pairs a call of the first set with its counterpart and the code both must return. The
    // callables capture the locals by reference, so the slots reset in the loop are the ones the
    // calls see.
    struct Case {
        const char* what;
        std::function<DWORD()> first;
        std::function<DWORD()> second;
        DWORD expected;
    };
    const Case cases[] = {
        {"open without an address for the handle", [&] { return PrtOpenA(nullptr, "Talvik"); },
         [&] { return pPrtOpenA(nullptr, "Talvik"); }, ERROR_INVALID_PARAMETER},
        {"open whose handle address is null", [&] { return PrtOpenA(nullptr, "Talvik"); },
         [&] { return pPrtOpenA(&noAddress, "Talvik"); }, ERROR_INVALID_PARAMETER},
        {"wide open without an address", [&] { return PrtOpenW(nullptr, kPrinter); },
         [&] { return pPrtOpenW(nullptr, kPrinter); }, ERROR_INVALID_PARAMETER},
        {"empty name", [&] { return PrtOpenA(&firstSlot, ""); },
         [&] { return pPrtOpenA(&secondAddress, ""); }, ERROR_BAD_LENGTH},
        {"name of 257 characters", [&] { return PrtOpenA(&firstSlot, longName.c_str()); },
         [&] { return pPrtOpenA(&secondAddress, longName.c_str()); }, ERROR_BAD_LENGTH},
        {"unknown printer", [&] { return PrtOpenA(&firstSlot, "Talvik Unknown"); },
         [&] { return pPrtOpenA(&secondAddress, "Talvik Unknown"); }, ERROR_INVALID_PRINTER_NAME},
        {"claim of a null handle", [&] { return PrtClaim(nullptr, 10); },
         [&] { return pPrtClaim(nullptr, 10); }, ERROR_INVALID_HANDLE},
        {"close of a null handle", [&] { return PrtClose(&none); },
         [&] { return pPrtClose(&none); }, ERROR_INVALID_HANDLE},
        {"write before the claim", [&] { return PrtWrite(opened, "x", 1, &written); },
         [&] { return pPrtWrite(opened, "x", 1, &written); }, PRT_NOT_CLAIMED},
        {"read before the claim",
         [&] { return PrtRead(opened, 0, &type, params, &count, nullptr, &length); },
         [&] { return pPrtRead(opened, 0, &type, params, &count, nullptr, &length); },
         PRT_NOT_CLAIMED},
        {"wide port control before the claim",
         [&] {
             return PrtIoCtlW(opened, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baud, 4, nullptr,
                              &outLength);
         },
         [&] {
             return pPrtIoCtlW(opened, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baud, 4, nullptr,
                               &outLength);
         },
         PRT_NOT_CLAIMED},
        {"narrow port control before the claim",
         [&] {
             return PrtIoCtlA(opened, IOCTL_SERIAL_SET_BAUD_RATE, "", &baud, 4, nullptr,
                              &outLength);
         },
         [&] {
             return pPrtIoCtlA(opened, IOCTL_SERIAL_SET_BAUD_RATE, "", &baud, 4, nullptr,
                               &outLength);
         },
         PRT_NOT_CLAIMED},
        {"release before the claim", [&] { return PrtRelease(opened); },
         [&] { return pPrtRelease(opened); }, PRT_NOT_CLAIMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both slots get a non-null mark again for a new row. A row that opens nothing leaves them
        // so, and the closing comparison holds; for a refused open it fails if one set clears its
        // slot and the other does not.
        firstSlot = secondSlot = reinterpret_cast<PRTHANDLE>(1);
        EXPECT_EQ(c.first(), c.expected);
        EXPECT_EQ(c.second(), c.expected);
        // A refused open leaves no handle behind in the caller's variable.
        EXPECT_EQ(secondSlot == nullptr, firstSlot == nullptr);
    }
    // The refused reads, writes and releases must not have changed the record: a handle opened by
    // the first set still closes normally through the second.
    EXPECT_EQ(pPrtClose(&opened), 0u);
    EXPECT_EQ(opened, nullptr);
}

}  // namespace
}  // namespace norvik
