/*
 * Gives a read of the printer's settings a temporary folder to land in, and compares the file read
 * with a settings file. The object owns the folder and removes it with its contents when
 * destroyed, so it must outlive the operation run from ReadRequest and the comparison that
 * follows.
 */
#include "settings_snapshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ini_header.h"
#include "qtl/text.h"

namespace qtlops {

SettingsSnapshot::SettingsSnapshot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/carrow-settings-XXXXXX";
    // mkdtemp replaces the X's in `pattern` itself, which is why the folder name is taken from it
    // afterwards. On failure `folder_` stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder for the printer's settings: " +
                 std::string(std::strerror(errno));
        return;
    }
    folder_ = pattern;
    path_ = folder_ + "/printer.ini";
}

SettingsSnapshot::~SettingsSnapshot() {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

OperationRequest SettingsSnapshot::ReadRequest(const std::u16string& printer,
                                               const std::string& referencePath) const {
    OperationRequest request;
    request.kind = OperationKind::SettingsRead;
    request.printer = printer;
    request.createFile = path_;
    request.reference = referencePath;
    request.header = qtlloader::EmptyIniHeader();
    return request;
}

SettingsComparison CompareWithPrinter(const std::string& settingsPath,
                                      const std::string& printerPath,
                                      const std::string& referencePath) {
    const std::u16string settings = qtl::Utf8ToUtf16(settingsPath);
    const std::u16string reference = qtl::Utf8ToUtf16(referencePath);
    SettingsComparison comparison;
    comparison.changes =
        qtlloader::CompareSettings(settings, qtl::Utf8ToUtf16(printerPath), reference);
    comparison.notSent = qtlloader::SettingsNotSent(settings, reference);
    return comparison;
}

}  // namespace qtlops
