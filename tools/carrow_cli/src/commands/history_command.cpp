// carrow history: the recorded operations of the station (or, with --mine,
// one's own), newest first, read from the store one record at a time.
#include <string>

#include "command_report.h"
#include "commands.h"
#include "qtl/history/listing.h"
#include "qtl/history/record_reader.h"
#include "qtl/visible_text.h"

namespace carrow_cli {

namespace {

using history::TextMember;
using Json = nlohmann::ordered_json;

// For text that is printed; an empty result is what the callers below take as "leave this part
// out".
std::string Shown(const Json& record, std::string_view name) {
    return qtl::VisibleText(TextMember(record, name));
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Only a boolean true counts as success; a missing member or one of another type falls through to
// the failures. The recorded error is preferred, then the result code, then the bare word: a
// record with no error and a result_hex of "0x5" gives "failed with result 0x5".
std::string Outcome(const Json& record) {
    if (const auto success = record.find("success");
        success != record.end() && success->is_boolean() && success->get<bool>()) {
        return "succeeded";
    }
    const std::string error = TextMember(record, "error");
    if (!error.empty()) {
        // Cut before it is made visible, so that the line ends as recorded decide where the first
        // line stops.
        return "failed: " + qtl::VisibleText(FirstLine(error));
    }
    const std::string hex = Shown(record, "result_hex");
    return hex.empty() ? std::string("failed") : "failed with result " + hex;
}

// The first line is put together for every record; the file, verdict and log lines follow only
// where the record has them, so records that lack members still print.
std::string Describe(const Json& record, const std::string& folder) {
    std::string text = Shown(record, "started") + "  " + Shown(record, "operation") + "  \"" +
                       Shown(record, "printer") + "\"  " + Outcome(record);
    if (const std::string user = Shown(record, "user"); !user.empty()) {
        text += "  by " + user;
    }
    text += "\n";
    if (const auto file = record.find("file"); file != record.end() && file->is_object()) {
        text += "    file " + Shown(*file, "path");
        const auto size = file->find("size");
        const std::string hash = Shown(*file, "sha256");
        // Size and hash are shown together or not at all. The type check comes before get, which
        // must not meet a value that is no number.
        if (size != file->end() && size->is_number_integer() && !hash.empty()) {
            text += " (" + std::to_string(size->get<long long>()) + " bytes, SHA-256 " + hash + ")";
        }
        text += "\n";
    }
    if (const std::string verdict = Shown(record, "verdict"); !verdict.empty()) {
        text += "    verdict " + verdict + "\n";
    }
    if (const std::string log = Shown(record, "log"); !log.empty()) {
        // The record holds the log's name relative to the store's folder, so the folder is put in
        // front to give a path the user can open.
        text += "    log " + folder + "/" + log + "\n";
    }
    return text;
}

}  // namespace

// Each record is reported as it is read, so output may already be out when a later read fails. An
// empty history is a success with a hint, not an error.
int RunHistory(const CommandLine& line) {
    CommandReport report(line);
    history::StoreToList listing = history::OpenListing();
    // A store that does not exist yet also counts as not opened, but it goes on to the empty list
    // and the hint at the end.
    if (!listing.opened && !listing.nothingYet) {
        return report.Fail(kExitFailure, listing.opened.message() + ".");
    }
    const std::string& file = listing.file;
    report.json().Text("history_file", file);
    if (listing.opened && !listing.opened->importNote.empty()) {
        report.Hint(listing.opened->importNote + ".\n");
    }
    // Without --mine the user name stays empty; the printer is passed on as the command line gave
    // it, set or not.
    const history::ListingFilter filter{line.mine ? history::UserName() : std::string(),
                                        line.printer};
    std::int64_t shown = 0;
    std::int64_t unreadable = 0;
    // Begun before the store is looked at, so the JSON has its "operations" list even when nothing
    // was recorded yet.
    report.BeginJsonArray("operations");
    if (listing.opened) {
        const std::string folder = listing.opened->store.folder().string();
        const history::Status listed = history::ListReadable(
            listing.opened->store, filter,
            [&](const history::ListedRecord& listedRecord, const Json& record) {
                ++shown;
                // The JSON gets the record as the listing hands it over, while people get the
                // wording of Describe.
                report.JsonArrayItem(listedRecord.json);
                report.Result(Describe(record, folder));
                return true;
            },
            unreadable);
        if (!listed) {
            // Written on this path too, so that a listing that breaks off still tells how many
            // lines it had to skip.
            report.json().Number("unreadable_lines", unreadable);
            return report.Fail(kExitFailure,
                               listed.message() + ".\nThe records above were read before it.");
        }
    }
    report.json().Number("unreadable_lines", unreadable);
    if (unreadable > 0) {
        report.Hint(std::to_string(unreadable) + " record(s) of " + file +
                    " could not be read and were left out.\n");
    }
    // Reached for a missing store and also when the filter matched nothing, which is why the hint
    // repeats the filter's printer and owner.
    if (shown == 0) {
        const std::string whose = line.mine ? " of yours" : "";
        report.Hint(line.printer
                        ? "No operation" + whose + " on \"" + qtl::VisibleText(*line.printer) +
                              "\" is recorded in " + file + ".\n"
                        : "No operation" + whose + " is recorded in " + file + " yet.\n");
    }
    return report.Succeed();
}

}  // namespace carrow_cli
