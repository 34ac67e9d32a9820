// The log lines that the settings read and write share.
#include "ini_loader.h"
#include "log_file.h"
#include "qtl/format.h"
#include "qtl/text.h"

namespace carrow {

void IniLog(const std::string& line) {
    LogLine(line.c_str());
}

// Used for log text only here; the settings values themselves stay UTF-16.
std::string Narrow(const std::u16string& text) {
    return qtl::Utf16ToLatin1(text);
}

bool IsReferenceItself(const char* operation, const char16_t* settingsFile,
                       const char16_t* referenceFile, const char* whatNext) {
    if (!IsSameIniFile(settingsFile, referenceFile)) {
        return false;
    }
    IniLog(qtl::Format("%s: the settings file %s is the reference file itself; %s \n", operation,
                       qtl::Utf16ToUtf8(qtl::U16View(settingsFile)).c_str(), whatNext));
    return true;
}

void LogUnreadableReference(const char* operation, const char16_t* referenceFile,
                            const char* consequence) {
    IniLog(qtl::Format("%s: the reference file %s cannot be opened; no parameter is %s \n",
                       operation, qtl::Utf16ToUtf8(qtl::U16View(referenceFile)).c_str(),
                       consequence));
}

void IniKeyList::Add(const std::u16string& fullKey) {
    // The separator precedes each key but the first: adding "a" and then "b" gives "a, b".
    text += (text.empty() ? "" : ", ") + Narrow(fullKey);
    ++count;
}

}  // namespace carrow
