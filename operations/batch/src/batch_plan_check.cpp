/*
 * Resolves a parsed plan into a run plan: printers become targets, steps get absolute paths, and
 * the files a step names are checked before the run. Targets are resolved first, because the
 * settings checks expand {printer} once for each of them. After a problem the check goes on with
 * the next printer or step, so one pass can report several. A printer or step that fails is left
 * out of the run plan, which is therefore complete only when the error list is empty. FileTagOf
 * and FileFor turn a target into the file names that the checks test.
 */
#include "batch_plan_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "download_file_check.h"
#include "download_trust.h"
#include "download_type.h"
#include "download_verdict.h"
#include "printer_choice.h"
#include "qtl/own_file.h"
#include "qtl/text.h"
#include "reference_check.h"
#include "reference_file.h"

namespace qtl::batch {

using qtlops::DownloadTypeFromPath;
using qtlops::DownloadTypeList;
using qtlops::FamilyPrinters;
using qtlops::TypeWord;

namespace {

namespace fs = std::filesystem;

// Matched exactly, case included: {Printer} in a file name stays as plain text.
constexpr std::string_view kPrinterField = "{printer}";

// Good for a single Check call: the methods collect targets, steps and errors in check_, and Check
// moves it out at the end. The plan, the printer table and the advice are held by reference and
// must outlive the checker.
class PlanChecker {
  public:
    PlanChecker(const Plan& plan, const std::string& planPath,
                const std::vector<qtl::spooler::PrinterRecord>& table, const PlanAdvice& advice)
        : plan_(plan), source_(planPath), table_(table), advice_(advice) {
        // The overload with an error code keeps fs::absolute from throwing. The plan's own folder,
        // not the current directory, is the base for relative names in the plan: with the plan in
        // /jobs, "fw/a.bin" means /jobs/fw/a.bin.
        std::error_code ignored;
        folder_ = fs::absolute(fs::path(planPath), ignored).parent_path();
    }

    PlanCheck Check() {
        // Must run before the steps: the settings checks loop over the resolved targets and would
        // test no {printer} file if the list were still empty.
        ResolvePrinters();
        for (const PlanStep& step : plan_.steps) {
            ResolveStep(step);
        }
        CheckFileTags();
        RunPlan& run = check_.plan;
        run.stopOnFailure = plan_.stopOnFailure;
        run.retries = static_cast<int>(plan_.retries);
        // Without a parallel setting the number of targets is used, but at least 1: three targets
        // give 3, and none, after printer errors, still gives 1.
        run.parallel = plan_.parallel ? static_cast<std::size_t>(*plan_.parallel)
                                      : std::max<std::size_t>(run.targets.size(), 1);
        // check_ is a member, so a plain return would copy it. The move leaves the checker without
        // its results.
        return std::move(check_);
    }

  private:
    void Error(int line, const std::string& message) { check_.errors.push_back({line, message}); }

    // Folds "." and ".." by text alone, without looking at the disk, so the file need not exist
    // yet and {printer} passes through unchanged. In /jobs, "../fw/a.bin" becomes /fw/a.bin.
    std::string Absolute(const std::string& file) const {
        const fs::path path(file);
        return (path.is_absolute() ? path : folder_ / path).lexically_normal().string();
    }

    // Keeps targets unique: the first one named stays, and a repeat is reported with the line of
    // the repeat.
    void AddTarget(Target target, int line) {
        for (const Target& known : check_.plan.targets) {
            // Labels are compared exactly, printer names without regard to case. Device targets
            // have an empty printer name; the emptiness test keeps that from counting as a match,
            // so they are compared by label, which is their absolute path.
            if (known.label == target.label ||
                (!target.printer.empty() &&
                 qtl::EqualsIgnoreCase(qtl::Utf8ToUtf16(known.printer),
                                       qtl::Utf8ToUtf16(target.printer)))) {
                Error(line, "the printer " + target.label +
                                " is named twice: each printer runs once per plan");
                return;
            }
        }
        check_.plan.targets.push_back(std::move(target));
    }

    void ResolvePrinters() {
        // Takes the printers from the table and returns, so a list in plan_.printers is not looked
        // at in this case.
        if (plan_.allPrinters) {
            const auto family = FamilyPrinters(table_);
            if (family.empty()) {
                Error(0,
                      "printers = \"all\", but the printer table holds no printer of the "
                      "family: " +
                          advice_.addPrinters);
            }
            for (const auto& record : family) {
                const std::string name = qtl::Utf16ToUtf8(record.name);
                AddTarget({name, name, "", FileTagOf(name)}, 0);
            }
            return;
        }
        for (const PlanPrinter& printer : plan_.printers) {
            // A device path takes precedence over a name in the same entry, and the printer table
            // is not consulted for it.
            if (!printer.device.empty()) {
                const std::string device = Absolute(printer.device);
                struct stat info {};
                if (::stat(device.c_str(), &info) != 0) {
                    Error(printer.line, "there is no device node " + device +
                                            ": check that the printer is plugged in (" +
                                            advice_.listNodes + ")");
                    continue;
                }
                // The tag comes from the last part of the path, so /dev/usb/lp0 gives "lp0". Nodes
                // with the same last part in different folders therefore clash, which
                // CheckFileTags reports.
                AddTarget({device, "", device, FileTagOf(fs::path(device).filename().string())},
                          printer.line);
                continue;
            }
            const auto record = std::find_if(table_.begin(), table_.end(), [&](const auto& r) {
                return qtl::EqualsIgnoreCase(r.name, qtl::Utf8ToUtf16(printer.name));
            });
            if (record == table_.end()) {
                Error(printer.line,
                      "unknown printer \"" + printer.name + "\": " + advice_.listPrinters);
                continue;
            }
            // The table's spelling replaces the plan's, so the label and the file tag do not
            // depend on how the plan writes upper and lower case: "front desk" in the plan becomes
            // "Front Desk" if the table says so.
            const std::string name = qtl::Utf16ToUtf8(record->name);
            AddTarget({name, name, "", FileTagOf(name)}, printer.line);
        }
    }

    // Empty when `path` is a regular file that can be read, else why not.
    static std::string ReadableProblem(const std::string& path) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            return "there is no such file";
        }
        // The kind is tested before the access right, so a folder that can be read is still
        // refused.
        if (!fs::is_regular_file(status)) {
            return "it is not a file";
        }
        return ::access(path.c_str(), R_OK) == 0 ? std::string() : std::string("it cannot be read");
    }

    // Builds the step in a local copy and adds it to the run plan only if its check passes. The
    // checks see absolute paths, since these are filled in before the switch.
    void ResolveStep(const PlanStep& step) {
        ResolvedStep resolved;
        resolved.kind = step.kind;
        resolved.expect = step.expect;
        resolved.line = step.line;
        // An empty name must stay empty: Absolute would turn it into the plan's folder.
        if (!step.file.empty()) {
            resolved.file = Absolute(step.file);
        }
        if (step.reference) {
            resolved.reference = Absolute(*step.reference);
        }
        bool usable = true;
        switch (step.kind) {
            // These steps get no file check here, so they are always kept.
            case StepKind::Version:
            case StepKind::Verify:
                break;
            case StepKind::Download:
                usable = CheckDownload(resolved);
                break;
            case StepKind::SettingsWrite:
                usable = CheckSettingsWrite(resolved);
                break;
            case StepKind::SettingsRead:
                usable = CheckSettingsRead(resolved);
                break;
        }
        if (usable) {
            check_.plan.steps.push_back(std::move(resolved));
        }
    }

    // Goes from the name to the contents and then to the signature, and stops at the first
    // refusal, so a step yields at most one error. On the way it fills in the type and the record
    // of the step.
    bool CheckDownload(ResolvedStep& step) {
        if (step.file.find(kPrinterField) != std::string::npos) {
            Error(step.line,
                  "a download sends the same file to every printer: {printer} has no "
                  "place in its name");
            return false;
        }
        const auto type = DownloadTypeFromPath(step.file);
        if (!type) {
            Error(step.line, "cannot tell the type of " + step.file +
                                 " from its name: a download file ends in " +
                                 DownloadTypeList(TypeWord::Extension, ", ", " or "));
            return false;
        }
        step.type = *type;
        const qtlops::DownloadFileCheck check = qtlops::CheckDownloadFile(step.file, *type);
        if (check.refusal) {
            Error(step.line, "cannot download " + step.file + ": " + check.reason);
            return false;
        }
        // Each printer's download checks the signature again; checking it
        // here refuses the plan before any printer is touched.
        const qtlops::DownloadTrust trust = qtlops::CheckDownloadTrust(step.file, *type, false);
        if (!trust.refusal.empty()) {
            Error(step.line, "cannot download " + step.file + ": " + trust.refusal);
            return false;
        }
        step.record = check.facts.record;
        // Only the exact word "verified" needs the record; with another value, or none, a file
        // without a record passes.
        if (step.expect == "verified" && !step.record) {
            Error(step.line, step.file +
                                 " carries no module identification record, so its download "
                                 "can never be verified: use expect = \"changed\" or leave "
                                 "expect out");
            return false;
        }
        return true;
    }

    // A reference named in the step wins and must itself be usable; there is no falling back to a
    // search. Otherwise the folder of the settings file is searched: /jobs/cfg/a.ini leads to
    // /jobs/cfg.
    bool CheckReference(const ResolvedStep& step, const std::string& settingsFile) {
        if (!step.reference.empty()) {
            std::string problem = ReadableProblem(step.reference);
            // The contents are examined only once the file is known to be readable, so a missing
            // file is reported as missing.
            if (problem.empty()) {
                problem = qtlloader::ReferenceFileProblem(step.reference);
            }
            if (!problem.empty()) {
                Error(step.line,
                      "cannot read the reference file " + step.reference + ": " + problem);
                return false;
            }
            return true;
        }
        const std::string folder = fs::path(settingsFile).parent_path().string();
        const auto found = qtlloader::FindReferenceFile(qtl::Utf8ToUtf16(folder));
        if (!found) {
            Error(step.line, "there is no reference file (*.ref) in " + folder +
                                 ": put the printer's reference file there, or give it with "
                                 "ref = \"FILE.ref\"");
            return false;
        }
        const std::string path = qtl::Utf16ToUtf8(*found);
        if (const std::string problem = qtlloader::ReferenceFileProblem(path); !problem.empty()) {
            Error(step.line, "the reference file " + path + " cannot be used: " + problem);
            return false;
        }
        return true;
    }

    bool CheckSettingsWrite(ResolvedStep& step) {
        if (step.file.find(kPrinterField) != std::string::npos) {
            // Each printer gets its own file: every one of them must be there.
            bool usable = true;
            // Does not stop at the first bad file: with three printers and two missing files, both
            // are reported.
            for (const Target& target : check_.plan.targets) {
                const std::string file = FileFor(step, target);
                const std::string problem = ReadableProblem(file);
                if (!problem.empty()) {
                    Error(step.line, "cannot read the settings file " + file + ": " + problem);
                    usable = false;
                }
            }
            // The reference is looked at only when the settings file of each target can be read.
            return usable && CheckReference(step, step.file);
        }
        const std::string problem = ReadableProblem(step.file);
        if (!problem.empty()) {
            Error(step.line, "cannot read the settings file " + step.file + ": " + problem);
            return false;
        }
        return CheckReference(step, step.file);
    }

    bool CheckSettingsRead(ResolvedStep& step) {
        // A fixed name is accepted for a single target, because there is no second printer to
        // overwrite its file.
        if (check_.plan.targets.size() > 1 && step.file.find(kPrinterField) == std::string::npos) {
            Error(step.line, "settings_read = \"" + fs::path(step.file).filename().string() +
                                 "\" would write every printer's settings into one file: put "
                                 "{printer} in its name (\"backup/{printer}.ini\")");
            return false;
        }
        bool usable = true;
        // A set, so a folder shared by several targets is tested and reported once: for three
        // printers, backup/{printer}.ini gives one folder and {printer}/settings.ini gives three.
        std::set<std::string> folders;
        for (const Target& target : check_.plan.targets) {
            folders.insert(fs::path(FileFor(step, target)).parent_path().string());
        }
        for (const std::string& folder : folders) {
            std::error_code error;
            // With an error code, is_directory returns false on failure instead of throwing, so a
            // folder that cannot be examined is reported as well.
            if (!fs::is_directory(folder, error)) {
                Error(step.line, "the folder " + folder +
                                     " for settings_read does not exist: " + "create it first");
                usable = false;
            }
        }
        // A link at a file's name is followed only when no other user can
        // have planted it, as a settings read does.
        for (const Target& target : check_.plan.targets) {
            const std::string file = FileFor(step, target);
            std::error_code error;
            // symlink_status looks at the name itself, not at what it points to. A file that does
            // not exist yet, the usual case for a new backup, is no link and passes.
            if (!fs::is_symlink(fs::symlink_status(file, error))) {
                continue;
            }
            std::string problem;
            // An empty result means the link was refused, and problem then holds the reason for
            // the message.
            if (qtl::ResolveTrustedLink(file, problem).empty()) {
                Error(step.line, "settings_read cannot write " + file + ": " + problem +
                                     "; remove the link or choose another file name");
                usable = false;
            }
        }
        return usable && CheckReference(step, step.file);
    }

    // Two printers whose names give the same file name would overwrite each
    // other's files.
    void CheckFileTags() {
        std::set<std::string> tags;
        for (const Target& target : check_.plan.targets) {
            // insert reports false when the tag is already there: "Lab/1" and "Lab:1" both become
            // "Lab_1". This is an error even if no step uses {printer}.
            if (!tags.insert(target.fileTag).second) {
                Error(0, "two printers give the same file name \"" + target.fileTag +
                             "\" for {printer}: rename one of them in the printer table");
            }
        }
    }

    const Plan& plan_;
    std::string source_;
    const std::vector<qtl::spooler::PrinterRecord>& table_;
    const PlanAdvice& advice_;
    fs::path folder_;
    PlanCheck check_;
};

}  // namespace

// Makes a printer name usable as one part of a path: a slash and other characters outside the kept
// set become "_", so "Lab/Printer 1" gives "Lab_Printer 1". Bytes from 0x80 up are kept, so UTF-8
// letters stay whole.
std::string FileTagOf(std::string_view name) {
    std::string tag;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' || c == '.' ||
                          (static_cast<unsigned char>(c) >= 0x80);
        tag.push_back(kept ? c : '_');
    }
    // The added "_" rules out an empty tag, the special names "." and "..", and hidden files: ".."
    // becomes "_..".
    if (tag.empty() || tag.front() == '.') {
        tag.insert(tag.begin(), '_');
    }
    return tag;
}

// Replaces each {printer}, in folder names too: /b/{printer}/{printer}.ini with the tag lp0 gives
// /b/lp0/lp0.ini. The search resumes behind the inserted tag, so inserted text is not scanned
// again. A name without the placeholder comes back unchanged.
std::string FileFor(const ResolvedStep& step, const Target& target) {
    std::string file = step.file;
    for (std::size_t at = file.find(kPrinterField); at != std::string::npos;
         at = file.find(kPrinterField, at + target.fileTag.size())) {
        file.replace(at, kPrinterField.size(), target.fileTag);
    }
    return file;
}

PlanCheck CheckPlan(const Plan& plan, const std::string& planPath,
                    const std::vector<qtl::spooler::PrinterRecord>& table,
                    const PlanAdvice& advice) {
    return PlanChecker(plan, planPath, table, advice).Check();
}

}  // namespace qtl::batch
