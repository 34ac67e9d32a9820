// What a command tells its user. Results (identifiers, verdicts, the JSON
// object) go to standard output, so that `carrow version > ids.txt` keeps
// only them; status lines, hints and failures go to standard error. --quiet
// drops everything but the result and the failures.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "command_line.h"
#include "command_status.h"
#include "json_writer.h"
#include "module_identifiers.h"
#include "qtl/history/record.h"
#include "qtl/win_types.h"
#include "result_report.h"

namespace carrow_cli {

// The identifiers by module type: {"mod": "...", "frm": null, ...}.
qtl::json::JsonObject IdentifiersJson(const qtlops::ModuleIdentifiers& identifiers);
// One line per module type: "  Firmware   (.MOD)  QTL7300 FW 1.23 QTLFW123.MOD".
std::string IdentifiersTable(const qtlops::ModuleIdentifiers& identifiers);

class CommandReport {
  public:
    explicit CommandReport(const CommandLine& line);

    // Members of the JSON object that belong to the command.
    qtl::json::JsonObject& json() { return json_; }
    // Adds a step's time ("download_ms") to the "times" member. The step is
    // measured in system milliseconds; the JSON gives real milliseconds like
    // every time in it, and states the time scale.
    void StepTime(std::string_view name, double milliseconds);

    // Starts the history record of a printer operation ("download"); the
    // command's end (Fail, Finish, Succeed) completes and appends it.
    history::Record& Record(std::string_view operation);
    // The record, or null when the command keeps none.
    history::Record* record() { return record_ ? &*record_ : nullptr; }
    // The download library's log of this run, kept with the record.
    void SetLogSource(std::string path) { logSource_ = std::move(path); }
    // The result for people on standard output (not with --json: the JSON
    // object is the result then; kept with --quiet).
    void Result(const std::string& text);
    // What the command is doing, on standard error (not with --json or
    // --quiet).
    void Status(const std::string& text);
    // A note or a suggestion, on standard error (not with --json or --quiet).
    void Hint(const std::string& text);

    // Prints the JSON object so far (with --json) and opens its array member
    // `key`, whose items JsonArrayItem prints one by one, so that a long list
    // never has to be held whole; the command's end closes it.
    void BeginJsonArray(std::string_view key);
    // One item (JSON text) of the array that BeginJsonArray opened.
    void JsonArrayItem(std::string_view json);

    // The command ends without a result of the library: `message` on
    // standard error. Returns the exit status.
    int Fail(int exitStatus, const std::string& message);
    // The same for a helper's failure.
    int Fail(const Failure& failure) { return Fail(failure.exitStatus, failure.message); }
    // The command ends with the library's result `code`. For a failure,
    // `what` names the operation ("the download") and `note` adds a line.
    int Finish(DWORD code, const std::string& what = {}, const std::string& note = {});
    // The library's call returned `code` (normally 0), but what it did falls
    // short of what was asked: `message` on standard error, the result and
    // the message in the JSON object, exit status `exitStatus`.
    int FinishShort(DWORD code, int exitStatus, const std::string& message);
    // The command ends successfully without a library call.
    int Succeed();
    // The tool is being ended at once (a second Ctrl-C, SIGTERM): the
    // history record keeps what was known, with `error` saying why.
    void RecordEnd(int exitStatus, const std::string& error) { WriteHistory(exitStatus, error); }
    // A comparison's exit status, as diff gives it: 0 the same, 1 different
    // and every failure `troubleStatus`. After this call, Fail, Finish and
    // FinishShort end with `troubleStatus` whenever they fail.
    void CompareExitStatus(int troubleStatus) { troubleStatus_ = troubleStatus; }
    // A comparison found a difference: a later Finish(0) still reports a
    // success (the JSON object says so), with the exit status 1.
    void FoundDifference() { successStatus_ = kExitFailure; }
    // The printer's device node: a failure for lack of access names it, its
    // group and the command that gives access.
    void NameDevice(std::string device) { device_ = std::move(device); }
    // The printer: a claim that timed out names the program holding it.
    void NamePrinter(std::u16string printer) { printer_ = std::move(printer); }

  private:
    void PrintJson(bool success, int exitStatus);
    // The members "result" to "meaning" of a library call's result.
    void ResultJson(DWORD code, const qtlloader::ResultExplanation& text);
    void WriteHistory(int exitStatus, const std::string& error);
    std::int64_t ElapsedMs() const;
    int FailureStatus(int exitStatus) const {
        return troubleStatus_ && exitStatus != kExitSuccess ? *troubleStatus_ : exitStatus;
    }

    const CommandLine& line_;
    std::int64_t startedWallMs_;
    std::chrono::steady_clock::time_point startedSteady_;
    qtl::json::JsonObject json_;
    qtl::json::JsonObject times_;
    std::string device_;
    std::u16string printer_;
    std::optional<history::Record> record_;
    bool arrayOpen_ = false;
    bool arrayEmpty_ = true;
    std::string logSource_;
    std::optional<int> troubleStatus_;
    int successStatus_ = kExitSuccess;
};

}  // namespace carrow_cli
