/*
 * Reads and writes the program's per-user values through a QSettings object made afresh for each
 * call, so no settings object is shared between callers.
 */
#include "settings_store.h"

#include <QSettings>

namespace qtlloader {

namespace {

// These two strings choose where the values are stored; with either one changed, values saved
// earlier would no longer be found.
constexpr char kCompany[] = "Talvik";
constexpr char kProgram[] = "QTLLoader";

std::u16string ReadValue(const char* name) {
    const QSettings settings(QString::fromLatin1(kCompany), QString::fromLatin1(kProgram));
    const QString value = settings.value(QString::fromLatin1(name)).toString();
    // A missing key and a stored empty string both arrive here as empty, so an empty printer name
    // written by WritePrinterName reads back as "/".
    if (value.isEmpty()) {
        return kDefaultSettingValue;
    }
    return value.toStdU16String();
}

}  // namespace

std::u16string ReadBasePath() {
    return ReadValue("BasePath");
}

std::u16string ReadPrinterName() {
    return ReadValue("PrinterName");
}

QByteArray ReadWindowGeometry() {
    const QSettings settings(QString::fromLatin1(kCompany), QString::fromLatin1(kProgram));
    return settings.value(QStringLiteral("WindowGeometry")).toByteArray();
}

void WriteWindowGeometry(const QByteArray& geometry) {
    QSettings settings(QString::fromLatin1(kCompany), QString::fromLatin1(kProgram));
    settings.setValue(QStringLiteral("WindowGeometry"), geometry);
}

void WritePrinterName(const std::u16string& name) {
    QSettings settings(QString::fromLatin1(kCompany), QString::fromLatin1(kProgram));
    settings.setValue(QStringLiteral("PrinterName"), QString::fromStdU16String(name));
}

}  // namespace qtlloader
