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

// The code goes out in decimal: 1F in the reference file arrives here as 31 and gives ESC [ 31 %
// u.
IniCommand BuildQueryCommand(std::int64_t code) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "%s%lld%s", kParameterIntroducer,
                  static_cast<long long>(code), kParameterTerminator);
    return command;
}

// The longest case takes 2 + 11 + 1 + 11 + 2 characters and the terminator, 28 of the 32 bytes.
IniCommand BuildSetCommand(std::int64_t code, std::int64_t value) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "%s%lld%s%lld%s", kParameterIntroducer,
                  static_cast<long long>(code), kParameterValueSeparator,
                  static_cast<long long>(value), kParameterTerminator);
    return command;
}

bool IsSameIniFile(const char16_t* first, const char16_t* second) {
    const std::string firstPath = FileSystemPath(qtl::U16View(first));
    const std::string secondPath = FileSystemPath(qtl::U16View(second));
    if (firstPath.empty() || secondPath.empty()) {
        return false;
    }
    // With an error code the comparison does not throw; paths that cannot be compared count as
    // different files, so a settings file yet to be created is accepted.
    std::error_code error;
    const bool same = std::filesystem::equivalent(firstPath, secondPath, error);
    return !error && same;
}

DWORD CQTLINILoader::WriteCommand(const char* command) {
    return SendCommand(command, std::strlen(command));
}

DWORD CQTLINILoader::WriteCommandWithTerminator(const char* command) {
    // The extra byte is the terminating zero, which goes to the printer as well.
    return SendCommand(command, std::strlen(command) + 1);
}

void CQTLINILoader::SendFinalSequence() {
    // The pause follows even when this write fails.
    WriteCommandWithTerminator(kIniFinalSequence);
    Sleep(kAfterFinalSequencePauseMs);
}

}  // namespace carrow
