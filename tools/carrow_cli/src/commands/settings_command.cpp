// carrow settings read, write and diff: the printer's parameters through a
// settings file and the printer's reference file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "command_report.h"
#include "commands.h"
#include "ini_header.h"
#include "printer_operation.h"
#include "program_texts.h"
#include "progress_display.h"
#include "qtl/own_file.h"
#include "qtl/regular_file.h"
#include "qtl/text.h"
#include "qtl/unique_fd.h"
#include "settings_outcome.h"
#include "shown_text.h"

namespace carrow_cli {

namespace {

// The settings file of a read is checked before the printer is asked: the
// library would report a file it cannot create only on its debugger output,
// and still succeed.
Status CheckSettingsFileWritable(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(FolderOf(path), error)) {
        return Failure{kExitFailure, "the folder " + FolderOf(path) + " of " + path +
                                         " does not exist: create it or choose another "
                                         "settings file."};
    }
    // The file is written as a new file beside it that replaces it, so the
    // test is making a file in its folder. A link at the name is followed
    // only when no other user can have planted it, and the test never
    // creates anything through it.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::string problem;
        target = qtl::ResolveTrustedLink(path, problem);
        if (target.empty()) {
            return Failure{kExitFailure, "cannot write the settings file: " + problem +
                                             ".\nRemove the link or choose another file name; "
                                             "nothing was sent to the printer."};
        }
    }
    // Only a regular file is replaced.
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return Failure{kExitFailure, "cannot write the settings file " + path +
                                         ": it is not a regular file.\nChoose a file name in a "
                                         "folder you may write."};
    }
    std::string probe = FolderOf(target) + "/.carrow-write-test.XXXXXX";
    const qtl::UniqueFd fd(::mkostemp(probe.data(), O_CLOEXEC));
    if (!fd) {
        return Failure{kExitFailure, "cannot write the settings file " + path + ": " +
                                         std::strerror(errno) +
                                         ".\nChoose a file in a folder you may write."};
    }
    ::unlink(probe.c_str());
    return {};
}

// The settings file of a write or a diff is read; a FIFO or device is
// refused without waiting on it.
Status CheckSettingsFileReadable(const std::string& path) {
    const std::string problem = qtl::RegularFileProblem(path);
    if (!problem.empty()) {
        return Failure{kExitFailure, "cannot read the settings file " + path + ": " + problem +
                                         ".\nCheck the path; nothing was sent to the printer."};
    }
    return {};
}

// The printer and the reference file of a settings write or diff, whose
// settings file is read.
struct SettingsSend {
    std::u16string printer;
    std::string reference;
};

Expected<SettingsSend> PrepareSettingsSend(const CommandLine& line, CommandReport& report,
                                           std::string_view operation) {
    report.json().Text("settings_file", line.operand);
    const Expected<std::u16string> printer = ResolvePrinter(line, report, operation);
    if (!printer) {
        return printer.failure();
    }
    RecordFile(report, line.operand);
    if (const Status readable = CheckSettingsFileReadable(line.operand); !readable) {
        return readable.failure();
    }
    const Expected<std::string> reference = FindReference(line, report);
    if (!reference) {
        return reference.failure();
    }
    return SettingsSend{*printer, *reference};
}

// The settings transfer through the operation layer: sends `toSend` or reads
// into `toCreate` (the other one empty).
StepResult TransferSettings(PrinterSession& session, const std::u16string& printer,
                            const std::string& toSend, const std::string& toCreate,
                            const std::string& reference, const IniHeader& header) {
    qtlops::OperationRequest request;
    request.kind =
        toSend.empty() ? qtlops::OperationKind::SettingsRead : qtlops::OperationKind::SettingsWrite;
    request.printer = printer;
    request.file = toSend;
    request.createFile = toCreate;
    request.reference = reference;
    request.header = header;
    return session.Run(std::move(request), qtlloader::kStatusOpeningPort, true);
}

// Whether the library wrote the settings file during the read that began at
// `began`.
bool WrittenSince(const std::string& path, std::filesystem::file_time_type began) {
    std::error_code statError;
    return std::filesystem::file_size(path, statError) > 0 && !statError &&
           std::filesystem::last_write_time(path, statError) >= began - std::chrono::seconds(2) &&
           !statError;
}

}  // namespace

int RunSettingsRead(const CommandLine& line) {
    CommandReport report(line);
    report.json().Text("settings_file", line.operand);
    const Expected<std::u16string> printer = ResolvePrinter(line, report, "settings read");
    if (!printer) {
        return report.Fail(printer.failure());
    }
    if (const Status writable = CheckSettingsFileWritable(line.operand); !writable) {
        return report.Fail(writable.failure());
    }
    const Expected<std::string> reference = FindReference(line, report);
    if (!reference) {
        return report.Fail(reference.failure());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, *printer); !started) {
        return report.Fail(started.failure());
    }
    PrinterSession& session = work.session();
    // The settings file's header names the loaded modules.
    ModuleIdentifiers identifiers;
    const StepResult query = work.QueryIdentifiersBefore(
        report, *printer, "Reading the printer's identifiers for the settings file's header:\n",
        "identifiers", identifiers);
    if (query.code != 0) {
        return report.Finish(query.code, "the version query for the settings file's header",
                             "No settings were read.");
    }
    if (session.Interrupted()) {
        return report.Fail(kExitFailure,
                           "stopped at your request after the version query; no settings were "
                           "read.");
    }
    IniHeader header = qtlloader::EmptyIniHeader();
    qtlloader::BuildIniHeader(true, identifiers.modules, header);
    report.Status("Reading the settings into " + line.operand + " with the reference file " +
                  *reference + ":\n");

    const std::filesystem::file_time_type began = std::filesystem::file_time_type::clock::now();
    const StepResult step =
        TransferSettings(session, *printer, std::string(), line.operand, *reference, header);
    report.StepTime("settings_ms", step.elapsedMs);
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, "the settings read");
    }
    if (!WrittenSince(line.operand, began)) {
        return report.Fail(kExitFailure,
                           "the printer's settings were read, but the settings file " +
                               line.operand +
                               " was not written.\nCheck that you may write it and that the "
                               "disk is not full, then run the command again.");
    }
    RecordFile(report, line.operand);
    if (step.code == LDR_SETTINGS_INCOMPLETE) {
        return FinishIncompleteRead(report, step, line.operand);
    }
    report.Result("Settings of \"" + Shown(*printer) + "\" read into " + line.operand + " in " +
                  FormatElapsed(step.elapsedMs) + ".\n");
    return report.Finish(0);
}

int RunSettingsWrite(const CommandLine& line) {
    CommandReport report(line);
    const Expected<SettingsSend> send = PrepareSettingsSend(line, report, "settings write");
    if (!send) {
        return report.Fail(send.failure());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, send->printer); !started) {
        return report.Fail(started.failure());
    }
    PrinterSession& session = work.session();
    report.Status("Sending the settings of " + line.operand + " with the reference file " +
                  send->reference + ":\n");
    const StepResult step = TransferSettings(session, send->printer, line.operand, std::string(),
                                             send->reference, qtlloader::EmptyIniHeader());
    report.StepTime("settings_ms", step.elapsedMs);
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, "the settings write");
    }
    return FinishSettingsWrite(
        line, report, session, send->printer, step, line.operand, send->reference,
        "Settings of " + line.operand + " written into \"" + Utf8(send->printer) + "\" in " +
            FormatElapsed(step.elapsedMs) + ".\n");
}

int RunSettingsDiff(const CommandLine& line) {
    CommandReport report(line);
    // As diff: 0 the same, 1 different, 2 trouble.
    report.CompareExitStatus(kExitUsage);
    const Expected<SettingsSend> send = PrepareSettingsSend(line, report, "settings diff");
    if (!send) {
        return report.Fail(send.failure());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, send->printer); !started) {
        return report.Fail(started.failure());
    }
    return RunSettingsDiffOn(report, work.session(), send->printer, line.operand, send->reference);
}

}  // namespace carrow_cli
