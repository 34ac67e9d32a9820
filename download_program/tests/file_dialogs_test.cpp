#include "file_dialogs.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace qtlloader {
namespace {

// The patterns inside a Qt name filter's parentheses match as a file dialog
// matches them (wildcards, case-sensitive as on Linux).
bool FilterMatches(const QString& filter, const QString& fileName) {
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    const QString patterns = filter.mid(open + 1, filter.size() - open - 2);
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpression expression(
            QRegularExpression::wildcardToRegularExpression(pattern));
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
    EXPECT_TRUE(FilterMatches(filters[1], "README"));
}

}  // namespace
}  // namespace qtlloader
