// The "History..." window shows the station's records newest first, read
// only, and the printer choice narrows them to one printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <filesystem>

#include "history_dlg.h"
#include "qtl/history/store.h"

namespace qtlloader {
namespace {

// Each test works on its own store: the environment points at a new folder for the test's duration
// and gets its former values back afterwards. The variables belong to the whole process, so other
// tests would otherwise see this folder.
class HistoryWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the real name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/qtlloader-history-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        oldHistory_ =
            std::getenv("QTL_HISTORY_DIR") != nullptr ? std::getenv("QTL_HISTORY_DIR") : "";
        oldState_ = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
        ::setenv("QTL_HISTORY_DIR", name, 1);
        // No old history of the user running the tests joins the store.
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    }
    void TearDown() override {
        // The test program's own history again (qt_test_main.cpp).
        ::setenv("QTL_HISTORY_DIR", oldHistory_.c_str(), 1);
        ::setenv("XDG_STATE_HOME", oldState_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }

    // Opens the store anew for each record and lets it go on return, so the window under test
    // reads what was written to disk.
    void Add(const std::string& printer, const std::string& operation, std::int64_t startedMs,
             bool success) {
        history::StoreOptions shared;
        shared.shared = true;
        history::Result<history::Store> store = history::Store::Open(folder_, shared);
        ASSERT_TRUE(store) << store.message();
        history::Record record;
        record.printer = printer;
        record.operation = operation;
        record.startedMs = startedMs;
        record.exitStatus = success ? 0 : 1;
        // The second line is there to be dropped: the table must show no more than the first line
        // of an error.
        record.error = success ? "" : "the download failed\nsecond line";
        record.filePath = "QTLFW200.MOD";
        record.fileSize = 4096;
        record.fileSha256 = "ab12";
        ASSERT_TRUE(store->Add(record));
    }

    // The filter hides rows and removes none, so the numbers returned here are the same ones that
    // the unfiltered table uses.
    static std::vector<int> VisibleRows(QTableWidget* table) {
        std::vector<int> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!table->isRowHidden(row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    std::filesystem::path folder_;
    std::string oldHistory_;
    std::string oldState_;
};

TEST_F(HistoryWindow, ShowsTheRecordsNewestFirstAndFiltersByPrinter) {
    Add("Talvik Line 1", "version", 1700000000000, true);
    // A raw escape sequence in a printer name, which the table must spell out as visible
    // characters.
    Add("Talvik \x1b[2JLine 2", "download", 1700000100000, false);
    Add("Talvik Line 1", "download", 1700000200000, true);
    CHistoryDlg window(nullptr);
    QTableWidget* table = window.table();
    ASSERT_EQ(table->rowCount(), 3);
    // Row 0 is the record added last: 1700000200000 ms is 200 seconds after 22:13:20, which gives
    // 22:16:40.
    EXPECT_EQ(table->item(0, 0)->text(), "2023-11-14T22:16:40Z");
    EXPECT_EQ(table->item(0, 1)->text(), "download");
    EXPECT_EQ(table->item(2, 1)->text(), "version");
    EXPECT_EQ(table->item(1, 2)->text(), "Talvik \\x1b[2JLine 2") << "control characters visible";
    EXPECT_EQ(table->item(1, 4)->text(), "failed: the download failed");
    EXPECT_EQ(table->item(0, 4)->text(), "succeeded");
    EXPECT_EQ(table->item(0, 6)->text(), "QTLFW200.MOD");
    EXPECT_EQ(table->item(0, 7)->text(), "ab12");
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    QComboBox* printers = window.printerChoice();
    // Three records from two printers give two entries, and "All printers" makes the third.
    ASSERT_EQ(printers->count(), 3);  // all, and each printer once
    EXPECT_EQ(printers->itemText(0), "All printers");
    printers->setCurrentIndex(printers->findText("Talvik Line 1"));
    // Row 1 belongs to the other printer and is hidden; rows 0 and 2 keep their numbers.
    EXPECT_EQ(VisibleRows(table), (std::vector<int>{0, 2}));
    printers->setCurrentIndex(0);
    EXPECT_EQ(VisibleRows(table), (std::vector<int>{0, 1, 2}));
}

TEST_F(HistoryWindow, AnEmptyOrDamagedStoreIsSaidSo) {
    {
        // The inner block closes this window before the store file is overwritten below.
        CHistoryDlg window(nullptr);
        EXPECT_EQ(window.table()->rowCount(), 0);
        EXPECT_EQ(window.note()->text(), "No operation is recorded yet.");
    }
    const std::filesystem::path file = folder_ / history::kStoreFileName;
    FILE* out = std::fopen(file.c_str(), "w");
    std::fputs("not a database at all, but long enough to look like a header.....\n", out);
    std::fclose(out);
    CHistoryDlg window(nullptr);
    EXPECT_EQ(window.table()->rowCount(), 0);
    // Both cases show an empty table, so the note is the only thing here that tells a damaged
    // store from an unused one.
    EXPECT_TRUE(window.note()->text().contains("damaged")) << window.note()->text().toStdString();
}

}  // namespace
}  // namespace qtlloader
