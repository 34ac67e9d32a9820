// carrow version, download and settings: the operations of the download
// library against one printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "command_report.h"
#include "commands.h"
#include "cups_hold.h"
#include "download_phases.h"
#include "download_type.h"
#include "download_verdict_report.h"
#include "ini_header.h"
#include "printer_choice.h"
#include "printer_session.h"
#include "progress_display.h"
#include "qtl/registry.h"
#include "qtl/regular_file.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "reference_file.h"
#include "settings_outcome.h"
#include "status_texts.h"

namespace carrow_cli {

namespace {

// The dialog program's wait after a download: the printer leaves its load
// mode.
constexpr DWORD kAfterDownloadMs = 10000;

// Passed to FinishDownload only when the step saw a status of the library; otherwise RunDownload
// passes an empty note.
constexpr char kLoadModeNote[] =
    "The printer may have been left in its load mode: switch it off and on before the next try.";

std::string Utf8(std::u16string_view text) {
    return qtl::Utf16ToUtf8(text);
}

// The printer of the command, or the exit status of a failure already told.
struct ResolvedPrinter {
    // Unset means that the command must end: callers return exitStatus at once and print nothing
    // more.
    std::optional<std::u16string> name;
    int exitStatus = kExitSuccess;
};

// Resolves the printer and, once it is known, starts the history record of
// `operation` with the printer's port and device.
ResolvedPrinter ResolvePrinter(const CommandLine& line, CommandReport& report,
                               std::string_view operation) {
    const PrinterChoice choice =
        ChoosePrinter(line.printer, qtl::spooler::ListPrinters(),
                      qtl::spooler::DefaultPrinterName(), qtl::registry::FilePath());
    // An empty name marks the failure. usageError separates a command line that has to be
    // completed from a printer that cannot be found, and decides the exit status.
    if (choice.name.empty()) {
        return {std::nullopt,
                report.Fail(choice.usageError ? kExitUsage : kExitFailure, choice.error)};
    }
    report.json().Text("printer", Utf8(choice.name));
    // The record is begun only after a printer is chosen, so a failed choice leaves no record from
    // here. Later steps of the commands write through report.record() and depend on this call
    // having come first.
    HistoryRecord& record = report.Record(operation);
    record.printer = Utf8(choice.name);
    report.NamePrinter(choice.name);
    // Port and device are added only when the table entry is found; without it the command goes on
    // with the name alone.
    if (const auto entry = qtl::spooler::FindPrinter(choice.name)) {
        report.json().Text("port", Utf8(entry->port)).Text("device", Utf8(entry->device));
        report.NameDevice(Utf8(entry->device));
        record.port = Utf8(entry->port);
        record.device = Utf8(entry->device);
    }
    return {choice.name, kExitSuccess};
}

// The file and, when it can be read, its size and SHA-256 in the history
// record.
void RecordFile(CommandReport& report, const std::string& path) {
    // Without a record there is nothing to fill in, and the file is not read. The digest's error
    // text is dropped on purpose: the callers check the file themselves right afterwards and
    // report the problem there.
    if (HistoryRecord* record = report.record()) {
        record->filePath = path;
        std::string ignored;
        record->file = DigestFile(path, ignored);
    }
}

// The path comes from the library, so the session must have been opened successfully before this
// call.
void RecordLog(CommandReport& report, PrinterSession& session) {
    report.SetLogSource(session.library().logPath);
}

// Empty when `path` is a regular file that can be read; else why not. A FIFO
// or device is refused without waiting on it.
std::string ReadableFileProblem(const std::string& path) {
    return qtl::RegularFileProblem(path);
}

// For "a/b.ini" this gives "a", and for "/b.ini" it gives "/". A bare "b.ini" has an empty parent,
// which becomes "." so that the result can be used as a folder.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// The reference file: --ref, else the first .ref beside the settings file.
std::optional<std::string> FindReference(const CommandLine& line, CommandReport& report,
                                         int& exitStatus) {
    // An explicit --ref is final: when it cannot be read the command fails and does not search the
    // folder, since another reference file might not suit the settings. On each failure the
    // message is already reported and exitStatus is set for the caller to return.
    if (line.reference) {
        const std::string problem = ReadableFileProblem(*line.reference);
        if (!problem.empty()) {
            exitStatus = report.Fail(kExitFailure, "cannot read the reference file " +
                                                       *line.reference + ": " + problem +
                                                       ".\nCheck the path given with --ref.");
            return std::nullopt;
        }
        return *line.reference;
    }
    const std::string folder = FolderOf(line.operand);
    const auto found = qtlloader::FindReferenceFile(qtl::Utf8ToUtf16(folder));
    if (!found) {
        exitStatus = report.Fail(
            kExitFailure, "there is no reference file (*.ref) in the folder " + folder + " of " +
                              line.operand +
                              ".\nPut the printer's reference file there, or give it with --ref "
                              "FILE.ref.");
        return std::nullopt;
    }
    return Utf8(*found);
}

// What the download did to the module's identifier: the result line, and a
// hint that may follow it.
void OptionalText(JsonObject& json, std::string_view key, bool present, const std::string& text) {
    // The key is written in either case. Null stands both for a value that was not asked for and
    // for one that came back empty.
    if (present && !text.empty()) {
        json.Text(key, text);
    } else {
        json.Null(key);
    }
}

// carrow download --dry-run: the checks and facts of the file, without the
// printer.
int RunDownloadDryRun(const CommandLine& line, CommandReport& report, DLFileType type) {
    // Uses the same CheckDownloadFile as a real download, so both apply the same checks to the
    // file. It runs before a printer is resolved, and therefore works without any printer in the
    // table and starts no history record.
    const CheckedDownloadFile file = CheckDownloadFile(line, type, report);
    if (!file.proceed) {
        return file.exitStatus;
    }
    report.json().Text("module", kModuleKinds[ModuleIndexOf(type)].key);
    report.Result(line.operand + ": " + std::to_string(file.facts.size) + " bytes of type " +
                  std::string(ExtensionOf(type)) +
                  "; nothing was sent to the printer (--dry-run).\n");
    return report.Succeed();
}

}  // namespace

// Chooses the printer, opens the session, begins the queue hold and only then asks for the
// identifiers. A failure at one of these steps ends the command before the next step starts.
int RunVersion(const CommandLine& line) {
    CommandReport report(line);
    const ResolvedPrinter printer = ResolvePrinter(line, report, "version");
    if (!printer.name) {
        return printer.exitStatus;
    }
    PrinterSession session(line);
    std::string error;
    if (!session.Open(error)) {
        return report.Fail(kExitFailure, error);
    }
    RecordLog(report, session);
    // Declared after the session, so it is destroyed before it on every way out of the function.
    // It must stay a local of the whole function to last through the query.
    CupsQueueHold queueHold;
    // A negative status means go on. Zero or more is an exit status to return as it is, so zero
    // also ends the command here.
    if (const int status = queueHold.Begin(line, report, *printer.name); status >= 0) {
        return status;
    }
    ModuleIdentifiers identifiers;
    const StepResult step = session.QueryVersion(*printer.name, identifiers);
    report.StepTime("version_query_ms", step.elapsedMs);
    // Identifiers are kept even if the step failed, because the code is tested only further down.
    // An empty set does not go into the record, whereas the JSON gets its object regardless.
    if (!identifiers.empty()) {
        report.record()->identifiersAfter = identifiers;
    }
    report.json()
        .Object("identifiers", IdentifiersJson(identifiers))
        .Text("identifiers_text", identifiers.text);
    if (step.code != 0) {
        return report.Finish(step.code, "the version query");
    }
    report.Status("Module identifiers of \"" + Utf8(*printer.name) + "\" (read in " +
                  FormatElapsed(step.elapsedMs) + "):\n");
    // A successful query can still bring no identifiers; that is told as a hint and the command
    // succeeds.
    if (identifiers.empty()) {
        report.Hint("  (the printer reported none)\n");
    } else {
        report.Result(IdentifiersTable(identifiers));
    }
    return report.Finish(0);
}

// The file is checked before the session opens, so a bad file never reaches the printer. With
// line.compare the identifiers are read before the download too, and the two sets are compared for
// the one module that the file type belongs to.
int RunDownload(const CommandLine& line) {
    CommandReport report(line);
    // The type is dereferenced without a test, so the command line must have supplied it before
    // this function is called.
    const DLFileType type = *line.type;
    const std::size_t module = ModuleIndexOf(type);
    report.json().Text("file", line.operand).Text("type", NameOf(type));
    // Must stay ahead of ResolvePrinter: a dry run needs no printer and must not touch one.
    if (line.dryRun) {
        return RunDownloadDryRun(line, report, type);
    }
    const ResolvedPrinter printer = ResolvePrinter(line, report, "download");
    if (!printer.name) {
        return printer.exitStatus;
    }
    // Recorded before the check, so that the history also names a file that is then refused.
    RecordFile(report, line.operand);
    const CheckedDownloadFile file = CheckDownloadFile(line, type, report);
    if (!file.proceed) {
        return file.exitStatus;
    }
    const std::uint64_t size = file.facts.size;

    PrinterSession session(line);
    std::string error;
    if (!session.Open(error)) {
        return report.Fail(kExitFailure, error);
    }
    RecordLog(report, session);
    CupsQueueHold queueHold;
    if (const int status = queueHold.Begin(line, report, *printer.name); status >= 0) {
        return status;
    }
    ModuleIdentifiers before;
    if (line.compare) {
        report.Status("Reading the printer's identifiers before the download:\n");
        const StepResult query = session.QueryVersion(*printer.name, before);
        report.StepTime("version_query_ms", query.elapsedMs);
        report.json().Object("identifiers_before", IdentifiersJson(before));
        // An empty answer is not stored, which leaves the record without a set from before the
        // download.
        if (!before.empty()) {
            report.record()->identifiersBefore = before;
        }
        // A printer that cannot answer the query is not sent a download; the extra sentence tells
        // the user that its contents were not touched.
        if (query.code != 0) {
            return report.Finish(query.code, "the version query before the download",
                                 "The download was not started.");
        }
        // Looks for a stop request that arrived during the query, at the last point where stopping
        // costs nothing because no download data has been sent.
        if (session.Interrupted()) {
            return report.Fail(kExitFailure,
                               "stopped at your request after the version query; the download "
                               "was not started.");
        }
    } else {
        report.json().Null("identifiers_before");
    }

    report.Status("Downloading " + line.operand + " (" + std::string(ExtensionOf(type)) + ", " +
                  std::to_string(size) + " bytes) into \"" + Utf8(*printer.name) + "\":\n");
    // Filled with zeros so that it reads as empty text if the download stops before anything is
    // written to it. SplitIdentifiers below reads it whatever the outcome.
    char buffer[QTL_VERSION_BUFFER_SIZE] = {};
    // The call takes a writable pointer to the name, and printer is const, so it needs a copy of
    // its own. The copy, the path and the buffer are captured by reference and must outlive
    // session.Run.
    std::u16string name = *printer.name;
    const std::u16string path = qtl::Utf8ToUtf16(line.operand);
    DownloadFacts facts;
    facts.size = size;
    // True for the type DL_FRM alone; DownloadPhases gets this together with the size and the kind
    // of port.
    facts.loader = type == DL_FRM;
    // Decided by the start of the recorded port name, with letter case counted: "USB001"
    // qualifies, "usb001" does not. Without a record it is false.
    facts.usb = report.record() != nullptr && report.record()->port.starts_with("USB");
    DownloadPhases phases(facts);
    // The first function does the download and the second lets `phases` describe each progress
    // frame. `phases` is captured by reference, so it has to be declared before this call and live
    // until it returns.
    const StepResult step = session.Run(
        qtlloader::kStatusSwitchToLoader, true,
        [&](CarrowLibrary& library) {
            return library.Download(name.data(), path.c_str(), type, buffer);
        },
        [&phases](ProgressFrame& frame) { phases.Describe(frame); });
    report.StepTime("download_ms", step.elapsedMs);
    // The wait of 10000 ms, or 10 seconds, applies only after a successful download. A failed one
    // goes straight on to the report.
    if (step.code == 0) {
        session.Settle(qtlloader::kStatusDownloadDone, kAfterDownloadMs);
    }
    // Split even after a failure, so identifiers that did arrive still reach the JSON and the
    // history record.
    const ModuleIdentifiers after = SplitIdentifiers(buffer, sizeof buffer);
    if (!after.empty()) {
        report.record()->identifiersAfter = after;
    }

    // The module index comes from the file type, so only this module's identifier is compared.
    // Without line.compare `before` was never filled, and beforeText must not be taken for an
    // answer of the printer.
    const std::string& beforeText = before.byKind[module];
    const std::string& afterText = after.byKind[module];
    report.json()
        .Object("identifiers", IdentifiersJson(after))
        .Text("identifiers_text", after.text)
        .Text("module", kModuleKinds[module].key);
    OptionalText(report.json(), "identifier_before", line.compare, beforeText);
    OptionalText(report.json(), "identifier_after", true, afterText);
    if (line.compare) {
        // Equal texts give false, and so do two empty ones: false means that no difference was
        // seen, not that the printer confirmed the module. Null is kept for the case where no
        // comparison was asked for.
        report.json().Bool("changed", beforeText != afterText);
    } else {
        report.json().Null("changed");
    }
    // nullopt tells FinishDownload that nothing was read beforehand, which differs from a set that
    // was read and turned out empty. The elapsed time and file facts are passed for its report.
    return FinishDownload(line, report, type, step.code, file.facts,
                          line.compare ? std::optional<ModuleIdentifiers>(before) : std::nullopt,
                          after, step.elapsedMs, step.libraryStatusSeen ? kLoadModeNote : "");
}

// Serves three commands with two flags; when neither is set, the command is a write. File checks
// come first, then the reference file, then the session and the queue hold, so a wrong path is
// told before the printer is contacted. After that, diff leaves through its own function while
// read and write share one library call.
int RunSettings(const CommandLine& line) {
    CommandReport report(line);
    const bool read = line.command == Command::SettingsRead;
    const bool diff = line.command == Command::SettingsDiff;
    report.json().Text("settings_file", line.operand);
    const ResolvedPrinter printer = ResolvePrinter(
        line, report, read ? "settings read" : (diff ? "settings diff" : "settings write"));
    if (!printer.name) {
        return printer.exitStatus;
    }
    if (read) {
        std::error_code error;
        // The overload with an error code does not throw; a folder that cannot be examined gives
        // false and is reported like a missing one.
        if (!std::filesystem::is_directory(FolderOf(line.operand), error)) {
            return report.Fail(kExitFailure, "the folder " + FolderOf(line.operand) + " of " +
                                                 line.operand +
                                                 " does not exist: create it or choose another "
                                                 "settings file.");
        }
        // The settings file is checked before the printer is asked: the
        // library would report a file it cannot create only on its debugger
        // output, and still succeed.
        const bool existed = ::access(line.operand.c_str(), F_OK) == 0;
        // Only a regular file is replaced; O_NONBLOCK: a FIFO put there
        // meanwhile must not hold carrow up.
        struct stat info {};
        // A failing stat is no error here, since the file may simply not exist yet; the open below
        // then decides.
        if (::stat(line.operand.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            return report.Fail(kExitFailure, "cannot write the settings file " + line.operand +
                                                 ": it is not a regular file.\nChoose a file "
                                                 "name in a folder you may write.");
        }
        // Opened only to learn whether writing is possible. O_TRUNC is left out so that an
        // existing settings file keeps its contents if a later step fails before the library
        // writes it.
        const int fd =
            ::open(line.operand.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            return report.Fail(kExitFailure, "cannot write the settings file " + line.operand +
                                                 ": " + std::strerror(errno) +
                                                 ".\nChoose a file in a folder you may write.");
        }
        ::close(fd);
        // Removes the file that the trial open has just created, so a command that fails later
        // leaves no empty settings file behind. A file that was there before is kept.
        if (!existed) {
            ::unlink(line.operand.c_str());
        }
    } else {
        // Write and diff both read the settings file, so it exists already and can be recorded
        // now. A read records its file at the end, once it has been written.
        RecordFile(report, line.operand);
        const std::string problem = ReadableFileProblem(line.operand);
        if (!problem.empty()) {
            return report.Fail(kExitFailure, "cannot read the settings file " + line.operand +
                                                 ": " + problem +
                                                 ".\nCheck the path; nothing was sent to the "
                                                 "printer.");
        }
    }
    int exitStatus = kExitSuccess;
    // Unset means that the failure is already reported and exitStatus holds its status.
    const std::optional<std::string> reference = FindReference(line, report, exitStatus);
    if (!reference) {
        return exitStatus;
    }
    report.json().Text("reference_file", *reference);
    report.record()->reference = *reference;

    PrinterSession session(line);
    std::string error;
    if (!session.Open(error)) {
        return report.Fail(kExitFailure, error);
    }
    RecordLog(report, session);
    CupsQueueHold queueHold;
    if (const int status = queueHold.Begin(line, report, *printer.name); status >= 0) {
        return status;
    }
    // Branches off only here because the diff needs the open session and the queue hold as well.
    // Both stay alive until it returns.
    if (diff) {
        return RunSettingsDiffOn(report, session, *printer.name, line.operand, *reference);
    }
    // A write passes this header on as it is; only a read fills it with the printer's modules.
    IniHeader header = qtlloader::EmptyIniHeader();
    ModuleIdentifiers identifiers;
    if (read) {
        // The settings file's header names the loaded modules.
        report.Status("Reading the printer's identifiers for the settings file's header:\n");
        const StepResult query = session.QueryVersion(*printer.name, identifiers);
        report.StepTime("version_query_ms", query.elapsedMs);
        report.json().Object("identifiers", IdentifiersJson(identifiers));
        if (!identifiers.empty()) {
            report.record()->identifiersBefore = identifiers;
        }
        // The header is built from these identifiers, so a failed query ends the read before the
        // settings are requested.
        if (query.code != 0) {
            return report.Finish(query.code, "the version query for the settings file's header",
                                 "No settings were read.");
        }
        // A stop request during the query is honoured here, between the two printer steps, before
        // the settings file is touched again.
        if (session.Interrupted()) {
            return report.Fail(kExitFailure,
                               "stopped at your request after the version query; no settings "
                               "were read.");
        }
        qtlloader::BuildIniHeader(true, identifiers.modules, header);
        report.Status("Reading the settings into " + line.operand + " with the reference file " +
                      *reference + ":\n");
    } else {
        report.Status("Sending the settings of " + line.operand + " with the reference file " +
                      *reference + ":\n");
    }

    char buffer[QTL_VERSION_BUFFER_SIZE] = {};
    std::u16string name = *printer.name;
    const std::u16string settingsPath = qtl::Utf8ToUtf16(line.operand);
    const std::u16string referencePath = qtl::Utf8ToUtf16(*reference);
    // The direction lies in which path is empty: a read sends nothing and creates settingsPath, a
    // write sends settingsPath and creates nothing. Both are named strings because the library
    // call takes pointers into them.
    const std::u16string toSend = read ? std::u16string() : settingsPath;
    const std::u16string toCreate = read ? settingsPath : std::u16string();
    // Taken from the file clock, not the system clock, so that it can be compared with the file's
    // last write time below. It has to be read before the library runs.
    const std::filesystem::file_time_type began = std::filesystem::file_time_type::clock::now();
    const StepResult step =
        session.Run(qtlloader::kStatusOpeningPort, true, [&](CarrowLibrary& library) {
            return library.LoadSettings(name.data(), toSend.c_str(), referencePath.c_str(),
                                        toCreate.c_str(), DL_INI, buffer, header);
        });
    report.StepTime("settings_ms", step.elapsedMs);
    // LDR_SETTINGS_INCOMPLETE is let through because it has endings of its own:
    // FinishIncompleteRead for a read and FinishSettingsWrite for a write.
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, read ? "the settings read" : "the settings write");
    }
    if (read) {
        std::error_code statError;
        // A success code alone does not prove that the file was written, so it must be non-empty
        // and new. On error file_size returns a huge value, which is why statError is tested after
        // each call. The two seconds allow for file systems that store times coarsely: with a
        // start at 12:00:10, a file time of 12:00:08 passes and 12:00:07 counts as an old file.
        const bool written = std::filesystem::file_size(line.operand, statError) > 0 &&
                             !statError &&
                             std::filesystem::last_write_time(line.operand, statError) >=
                                 began - std::chrono::seconds(2) &&
                             !statError;
        if (!written) {
            return report.Fail(kExitFailure,
                               "the printer's settings were read, but the settings "
                               "file " +
                                   line.operand +
                                   " was not written.\nCheck that you may write it "
                                   "and that the disk is not full, then run the "
                                   "command again.");
        }
        // Only now does the file hold the new settings, so size and digest describe what was read.
        // This comes before the incomplete case, so a partial file is recorded too.
        RecordFile(report, line.operand);
        if (step.code == LDR_SETTINGS_INCOMPLETE) {
            return FinishIncompleteRead(report, step.code, line.operand, *reference);
        }
        report.Result("Settings of \"" + Utf8(*printer.name) + "\" read into " + line.operand +
                      " in " + FormatElapsed(step.elapsedMs) + ".\n");
        return report.Finish(0);
    }
    // The step's code is handed over unjudged, so the success sentence is only prepared here; it
    // may describe a write that turned out incomplete.
    return FinishSettingsWrite(
        line, report, session, *printer.name, step.code, line.operand, *reference,
        "Settings of " + line.operand + " written into \"" + Utf8(*printer.name) + "\" in " +
            FormatElapsed(step.elapsedMs) + ".\n");
}

}  // namespace carrow_cli
