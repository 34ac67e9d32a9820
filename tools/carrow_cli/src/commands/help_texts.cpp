/*
 * Splits the help source into named texts on first use and serves them from that one list.
 * ReadTexts walks the source line by line, opens a new entry at each "@@ " line and sends the
 * other non-empty lines through Filled, which puts in values from the module-type table and the
 * settle times and wraps the lines marked for it. HelpTexts keeps the list for the life of the
 * program, so the references that it and HelpTextOf hand out stay valid.
 */
#include "help_texts.h"

#include <algorithm>
#include <utility>

#include "carrow_help_source.h"
#include "carrow_module_types.h"
#include "dialogue_timings.h"

namespace carrow_cli {

namespace {

// The words of `text` in lines of at most `width` characters.
std::string Wrapped(std::string_view text, std::size_t width = 78) {
    std::string wrapped;
    std::size_t lineLength = 0;
    for (std::size_t start = text.find_first_not_of(' '); start != std::string_view::npos;) {
        // The last word has no space after it; find then gives npos, which min turns into the end
        // of the text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t length = end - start;
        // With width 10, "abcde" and then "fghi" make 5 + 1 + 4 = 10 and share a line; one more
        // character starts a new one. The first test keeps a word longer than the width from
        // leaving an empty line before it.
        if (lineLength > 0 && lineLength + 1 + length > width) {
            wrapped += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            wrapped += ' ';
            ++lineLength;
        }
        wrapped.append(text.substr(start, length));
        lineLength += length;
        start = text.find_first_not_of(' ', end);
    }
    return wrapped;
}

using Placeholder = std::pair<std::string, std::string>;  // {NAME} and its value

// What the texts' {NAME}s stand for. A brace the table does not name (the
// batch plan's "{printer}") stays as it is.
std::vector<Placeholder> Placeholders() {
    std::string downloadTypes;
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        if (row.Loadable()) {
            downloadTypes += (downloadTypes.empty() ? "" : ", ") + std::string(row.extension) +
                             " " + std::string(row.helpName);
        }
    }
    using carrow::ModuleTypeField;
    using carrow::ModuleTypeRows;
    return {
        {"{module-extensions}",
         carrow::ModuleTypeList(ModuleTypeField::Extension, ModuleTypeRows::All, " ", " ")},
        {"{download-types}", downloadTypes},
        {"{type-keys}",
         carrow::ModuleTypeList(ModuleTypeField::Key, ModuleTypeRows::Loadable, "|", "|")},
        {"{settle-after-version-query}", std::to_string(carrow::kAfterVersionQuerySettleMs / 1000)},
        {"{settle-after-download}", std::to_string(carrow::kAfterDownloadSettleMs / 1000)},
    };
}

// Values go in before the wrapping, so that line lengths are counted with the values and not with
// the {NAME}s.
std::string Filled(std::string line, const std::vector<Placeholder>& placeholders) {
    for (const auto& [name, value] : placeholders) {
        // The search resumes behind the inserted value, so a value that held its own name could
        // not make this loop endless.
        for (std::size_t at = line.find(name); at != std::string::npos;
             at = line.find(name, at + value.size())) {
            line.replace(at, name.size(), value);
        }
    }
    constexpr std::string_view kWrap = "@wrap ";
    return line.starts_with(kWrap) ? Wrapped(std::string_view(line).substr(kWrap.size())) : line;
}

std::vector<HelpText> ReadTexts(std::string_view source) {
    const std::vector<Placeholder> placeholders = Placeholders();
    std::vector<HelpText> texts;
    std::size_t blanks = 0;  // blank lines not yet known to be inside a text
    for (std::size_t start = 0; start < source.size();) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        const std::string_view line = source.substr(start, end - start);
        // For a last line without a line end this is one past the size, which ends the loop.
        start = end + 1;
        if (line.starts_with("@@ ")) {
            const std::string_view head = line.substr(3);
            const std::size_t bar = head.find(" | ");
            texts.push_back({std::string(head.substr(0, bar)),
                             bar == std::string_view::npos ? "" : std::string(head.substr(bar + 3)),
                             "\n"});
            blanks = 0;
        } else if (texts.empty()) {
            continue;  // the notes at the top
        } else if (line.empty()) {
            ++blanks;
        } else {
            // Blank lines are held back until a further line of the same text follows, so those
            // before the next "@@ " line or at the end of the source are dropped.
            texts.back().text.append(blanks, '\n') +=
                Filled(std::string(line), placeholders) + "\n";
            blanks = 0;
        }
    }
    return texts;
}

}  // namespace

const std::vector<HelpText>& HelpTexts() {
    static const std::vector<HelpText> texts = ReadTexts(kCarrowHelpSource);
    return texts;
}

const std::string& HelpTextOf(std::string_view name) {
    // Gives the unknown name something lasting to refer to, as the function returns a reference.
    static const std::string none;
    const std::vector<HelpText>& texts = HelpTexts();
    const auto found = std::find_if(texts.begin(), texts.end(),
                                    [name](const HelpText& text) { return text.name == name; });
    return found == texts.end() ? none : found->text;
}

}  // namespace carrow_cli
