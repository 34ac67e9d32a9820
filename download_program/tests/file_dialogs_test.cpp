/*
 * Drives real Qt dialogs to check the conversion of pipe-separated filter strings, the path and
 * folder a save returns, the question before overwriting, and the width of a message box. SaveFile
 * blocks in the dialog's own event loop, so the save tests first queue the user's actions with
 * WhenShown and then call SaveFile; the queued code runs inside that call and ends it by accepting
 * or rejecting. The queued lambdas can capture the test's locals by reference because the test
 * function is still on the stack while they run.
 */
#include "file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <functional>

#include "message_presenter.h"
#include "test_support.h"

namespace qtlloader {
namespace {

// The patterns inside a Qt name filter's parentheses match as a file dialog
// matches them (wildcards, case-sensitive as on Linux).
bool FilterMatches(const QString& filter, const QString& fileName) {
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    // The closing parenthesis must be the last character. For "Binary Files (*.MOD)" the opening
    // one is at index 13 of 20 characters, so mid(14, 5) gives "*.MOD".
    const QString patterns = filter.mid(open + 1, filter.size() - open - 2);
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpression expression(
            QRegularExpression::wildcardToRegularExpression(pattern));
        // The converted pattern is anchored, so it has to match the whole name: "*.MOD" does not
        // accept "a.MOD.bak".
        if (expression.match(fileName).hasMatch()) {
            return true;
        }
    }
    return false;
}

TEST(QtNameFilters, KeepsTheNamesAndMatchesWithoutRegardToCase) {
    const QStringList filters = QtNameFilters("Binary Files (*.MOD)|*.MOD|All Files (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("Binary Files ("));
    EXPECT_TRUE(filters[1].startsWith("All Files ("));
    EXPECT_TRUE(FilterMatches(filters[0], "QFW7300.MOD"));
    EXPECT_TRUE(FilterMatches(filters[0], "qfw7300.mod"));
    EXPECT_FALSE(FilterMatches(filters[0], "qfw7300.frm"));
    // "README" has no dot, so a literal "*.*" would refuse it; the converted filter has to accept
    // such names too.
    EXPECT_TRUE(FilterMatches(filters[1], "README"));
}

// Runs `act` on the modal dialog of type T as soon as it is shown.
template <typename T>
void WhenShown(const std::function<void(T*)>& act) {
    // The timer fires only once an event loop runs, which is that of the dialog opened afterwards.
    // `act` is copied because the caller's function object is gone by then. If no T shows up,
    // `act` is skipped, so a test has to notice that itself, as `asked` does below.
    QTimer::singleShot(0, [act] {
        T* dialog = nullptr;
        testing::WaitFor([&] {
            dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            return dialog != nullptr && dialog->isVisible();
        });
        if (dialog != nullptr) {
            act(dialog);
        }
    });
}

const FileDialogRequest kSettingsToCreate{"ini", "", "Settings files (*.ini)|*.ini||"};

TEST(SaveFileDialog, TypedPathGivesTheChosenFilesFolderNotTheOneShown) {
    testing::TempDir shown;
    testing::TempDir other;
    const QString typed = QString::fromStdString((other.path() / "backup.ini").string());
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(shown.path().string()));
        // Typed into the name field, as a user does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const FileChoice choice = ScreenFileDialogs().SaveFile(kSettingsToCreate);
    EXPECT_EQ(choice.path, typed);
    EXPECT_EQ(choice.folder, QString::fromStdString(other.path().string()));
}

struct OverwriteCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool replaced;
    friend void PrintTo(const OverwriteCase& c, std::ostream* out) { *out << c.name; }
};

class SaveOverExistingFile : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(SaveOverExistingFile, AsksFirst) {
    testing::TempDir dir;
    const QString existing = QString::fromStdString(dir.Write("printer.ini", "[x]").string());
    bool asked = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(existing);
        // Queued before accept, because accept opens the question and does not return until it is
        // answered.
        WhenShown<QMessageBox>([&, dialog](QMessageBox* question) {
            asked = true;
            question->button(GetParam().answer)->click();
            // Declined: the save dialog is still open for another name.
            QTimer::singleShot(0, dialog, [dialog] {
                // Deferred so that the answer takes effect first: after "Yes" the dialog has
                // closed itself, and with the dialog as context the timer is dropped if it is
                // destroyed.
                if (dialog->isVisible()) {
                    dialog->reject();
                }
            });
        });
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const FileChoice choice = ScreenFileDialogs().SaveFile(kSettingsToCreate);
    EXPECT_TRUE(asked);
    EXPECT_EQ(choice.path, GetParam().replaced ? existing : QString());
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveOverExistingFile,
                         ::testing::Values(OverwriteCase{"Yes", QMessageBox::Yes, true},
                                           OverwriteCase{"No", QMessageBox::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxTitle, BoxIsWideEnoughForItsTitle) {
    for (const char* title : {"Download Error", "Error", "QTLLoader"}) {
        const std::unique_ptr<QMessageBox> box =
            MakeMessageBox(nullptr, QMessageBox::NoIcon, title, "Download unsuccessful");
        box->adjustSize();
        const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
        EXPECT_GE(box->width(), metrics.horizontalAdvance(title) + 100) << title;
    }
}

}  // namespace
}  // namespace qtlloader
