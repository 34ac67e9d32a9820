// The printer list as the spooler stand-in gives it, from a printer table in a
// temporary registry file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>

#include "fake_carrow.h"
#include "printer_catalog.h"
#include "qtl/spooler.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using namespace qtlloader::testing;

// Each test runs against its own temporary registry file and settings folder. The dialog is built
// in the test body, not in SetUp, so that printers and settings can be put in place before it
// reads them.
class SpoolerCatalog : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_carrow::Reset();
        // The name points into a fresh folder where nothing has been written yet, so a test that
        // adds no printer starts without a table.
        setenv("QTL_REGISTRY", (registry.path() / "registry.reg").c_str(), 1);
    }
    void TearDown() override { unsetenv("QTL_REGISTRY"); }

    // Other makers' printers around two of the family, in table order.
    void AddFourPrinters(bool withDefault) {
        for (const char16_t* name :
             {u"Other Laser", u"Talvik QTL7300 A", u"Office Jet", u"Talvik QTL7300 B"}) {
            // The default flag goes with names that begin with O, so withDefault marks Other Laser
            // and Office Jet, and no printer of the family is ever added as the default.
            ASSERT_EQ(qtl::spooler::AddPrinter({name, u"COM1:", u"/dev/null", 0, 0, u"Model"},
                                               withDefault && name[0] == u'O'),
                      0u);
        }
    }
    QStringList Entries(CQTLLoaderDlg& dialog) {
        auto* list = Control<QComboBox>(&dialog, IDC_PRINTER);
        QStringList entries;
        for (int i = 0; i < list->count(); ++i) {
            entries << list->itemText(i);
        }
        return entries;
    }

    TempDir registry;
    SettingsSandbox settings;
    RecordingPresenter messages;
    ScriptedFileDialogs files;
    SpoolerPrinterCatalog printers;
};

TEST_F(SpoolerCatalog, ListsTheFamilyInTableOrderWithTheRememberedOneChosen) {
    AddFourPrinters(/*withDefault=*/true);
    // The remembered name must be stored before the dialog is built. It is the fourth printer
    // added but the second of the family, hence index 1 below.
    settings.Set("PrinterName", "Talvik QTL7300 B");
    CQTLLoaderDlg dialog(DialogServices{messages, files, printers});
    EXPECT_EQ(Entries(dialog), QStringList({"Talvik QTL7300 A", "Talvik QTL7300 B"}));
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_PRINTER)->currentIndex(), 1);
}

TEST_F(SpoolerCatalog, NoDefaultPrinterGivesAnEmptyList) {
    // The family's printers are in the table here, so the empty list comes from the absent default
    // alone.
    AddFourPrinters(/*withDefault=*/false);
    CQTLLoaderDlg dialog(DialogServices{messages, files, printers});
    EXPECT_TRUE(Entries(dialog).isEmpty());
    EXPECT_TRUE(messages.shown.empty());
}

// The waits of an operation's steps follow the printer's port in the table.
TEST_F(SpoolerCatalog, TellsWhichPrintersAreOnAUsbPort) {
    // A BTH port counts as USB here just as USB001 does, while COM1: does not. A name that is not
    // in the table, such as Talvik Elsewhere, gives false.
    for (const auto& [name, port] :
         {std::pair{u"Talvik USB", u"USB001"}, std::pair{u"Talvik Serial", u"COM1:"},
          std::pair{u"Talvik Bluetooth", u"BTH002"}}) {
        ASSERT_EQ(qtl::spooler::AddPrinter({name, port, u"/dev/null", 0, 0, u"Model"}, false), 0u);
    }
    EXPECT_TRUE(printers.OnUsbPort(u"Talvik USB"));
    EXPECT_TRUE(printers.OnUsbPort(u"Talvik Bluetooth"));
    EXPECT_FALSE(printers.OnUsbPort(u"Talvik Serial"));
    EXPECT_FALSE(printers.OnUsbPort(u"Talvik Elsewhere"));
}

TEST_F(SpoolerCatalog, MissingTableGivesAnEmptyList) {
    CQTLLoaderDlg dialog(DialogServices{messages, files, printers});
    EXPECT_TRUE(Entries(dialog).isEmpty());
}

}  // namespace
}  // namespace qtlloader
