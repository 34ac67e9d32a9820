// The parameter commands of the settings transfer: building the command
// bytes and writing them.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "conf/text_file.h"
#include "ini_loader.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/text.h"

namespace carrow {

IniCommand BuildQueryCommand(std::int64_t code) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "\x1B[%lld%%u", static_cast<long long>(code));
    return command;
}

IniCommand BuildSetCommand(std::int64_t code, std::int64_t value) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "\x1B[%lld;%lld%%u", static_cast<long long>(code),
                  static_cast<long long>(value));
    return command;
}

bool IsSameIniFile(const char16_t* first, const char16_t* second) {
    const std::string firstPath = FileSystemPath(qtl::U16View(first));
    const std::string secondPath = FileSystemPath(qtl::U16View(second));
    if (firstPath.empty() || secondPath.empty()) {
        return false;
    }
    std::error_code error;
    const bool same = std::filesystem::equivalent(firstPath, secondPath, error);
    return !error && same;
}

DWORD CQTLINILoader::WriteCommand(const char* command) {
    DWORD written = 0;
    return PrtWrite(m_PrtHandle, command, static_cast<LONG>(std::strlen(command)), &written);
}

DWORD CQTLINILoader::WriteCommandWithTerminator(const char* command) {
    DWORD written = 0;
    return PrtWrite(m_PrtHandle, command, static_cast<LONG>(std::strlen(command) + 1), &written);
}

void CQTLINILoader::SendFinalSequence() {
    WriteCommandWithTerminator(kIniFinalSequence);
    Sleep(2000);
}

}  // namespace carrow
