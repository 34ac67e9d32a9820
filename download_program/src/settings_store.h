// The two per-user values of the program, kept with QSettings under the
// company "Talvik" and the program "QTLLoader" (on Linux the file
// ~/.config/Talvik/QTLLoader.conf).
#pragma once

#include <QByteArray>

#include <string>

namespace qtlloader {

// The default of both values when they are absent or empty. On the system
// the program comes from it was the root of drive C; here it is the root
// folder. No printer bears this name, so as a printer name it chooses none.
inline constexpr char16_t kDefaultSettingValue[] = u"/";

std::u16string ReadBasePath();
std::u16string ReadPrinterName();
void WritePrinterName(const std::u16string& name);
// The main window's size and place when it was last closed (empty before).
QByteArray ReadWindowGeometry();
void WriteWindowGeometry(const QByteArray& geometry);

}  // namespace qtlloader
