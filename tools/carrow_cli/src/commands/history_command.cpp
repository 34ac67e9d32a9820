// carrow history: the recorded operations, newest first.
#include <algorithm>

#include "command_report.h"
#include "commands.h"
#include "history.h"
#include "json_reader.h"
#include "qtl/text.h"

namespace carrow_cli {

namespace {

std::string MemberText(const JsonValue& record, std::string_view name) {
    const JsonValue* member = record.Find(name);
    return member != nullptr && member->kind == JsonValue::Kind::String ? member->text
                                                                        : std::string();
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string Outcome(const JsonValue& record) {
    const JsonValue* success = record.Find("success");
    if (success != nullptr && success->kind == JsonValue::Kind::Bool && success->boolean) {
        return "succeeded";
    }
    const std::string error = MemberText(record, "error");
    if (!error.empty()) {
        return "failed: " + FirstLine(error);
    }
    const std::string hex = MemberText(record, "result_hex");
    return hex.empty() ? std::string("failed") : "failed with result " + hex;
}

std::string Describe(const JsonValue& record, const std::string& folder) {
    std::string text = MemberText(record, "started") + "  " + MemberText(record, "operation") +
                       "  \"" + MemberText(record, "printer") + "\"  " + Outcome(record) + "\n";
    if (const JsonValue* file = record.Find("file");
        file != nullptr && file->kind == JsonValue::Kind::Object) {
        text += "    file " + MemberText(*file, "path");
        const JsonValue* size = file->Find("size");
        const std::string hash = MemberText(*file, "sha256");
        if (size != nullptr && size->kind == JsonValue::Kind::Number && !hash.empty()) {
            text += " (" + std::to_string(static_cast<long long>(size->number)) +
                    " bytes, SHA-256 " + hash + ")";
        }
        text += "\n";
    }
    if (const std::string verdict = MemberText(record, "verdict"); !verdict.empty()) {
        text += "    verdict " + verdict + "\n";
    }
    if (const std::string log = MemberText(record, "log"); !log.empty()) {
        text += "    log " + folder + "/" + log + "\n";
    }
    return text;
}

}  // namespace

int RunHistory(const CommandLine& line) {
    CommandReport report(line);
    const Expected<HistoryStore> store = HistoryStore::Existing();
    if (!store) {
        return report.Fail(kExitFailure,
                           store.failure().message + ".\nSet XDG_STATE_HOME or HOME.");
    }
    const std::string file = store->HistoryFile().string();
    report.json().Text("history_file", file);
    const Expected<std::vector<std::string>> read = store->ReadLines();
    if (!read) {
        return report.Fail(kExitFailure, read.failure().message + ".\nCheck that you may read it.");
    }
    const std::vector<std::string>& lines = *read;
    const std::u16string wanted = line.printer ? qtl::Utf8ToUtf16(*line.printer) : u"";
    std::vector<std::string> kept;
    std::string text;
    std::int64_t unreadable = 0;
    // Appended as they end: the last line is the newest.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::optional<JsonValue> record = ReadJson(*it);
        if (!record || record->kind != JsonValue::Kind::Object) {
            ++unreadable;
            continue;
        }
        if (line.printer && !qtl::EqualsIgnoreCaseUnicode(
                                qtl::Utf8ToUtf16(MemberText(*record, "printer")), wanted)) {
            continue;
        }
        kept.push_back(*it);
        text += Describe(*record, store->folder().string());
    }
    report.json().RawArray("operations", kept).Number("unreadable_lines", unreadable);
    if (unreadable > 0) {
        report.Hint(std::to_string(unreadable) + " line(s) of " + file +
                    " could not be read and were left out.\n");
    }
    if (kept.empty()) {
        report.Hint(line.printer
                        ? "No operation on \"" + *line.printer + "\" is recorded in " + file + ".\n"
                        : "No operation is recorded in " + file + " yet.\n");
        return report.Succeed();
    }
    report.Result(text);
    return report.Succeed();
}

}  // namespace carrow_cli
