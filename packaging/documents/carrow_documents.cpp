// Writes the parts of carrow's documents that come from its command table and
// its help texts:
//   carrow_documents completion TEMPLATE OUT  the bash completion: the
//       template's helper functions, then the completion function
//   carrow_documents manual PAGE OUT          the manual page with its
//       synopsis in place of the line ".\" carrow-synopsis" and the help
//       texts of the commands in place of ".\" carrow-command-details"
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "command_table.h"
#include "download_type.h"
#include "help_texts.h"

namespace {

using qtlops::DownloadTypeList;
using qtlops::TypeWord;

using namespace carrow_cli;

std::string Words(const std::vector<std::string_view>& words) {
    std::string out;
    for (const std::string_view word : words) {
        out += (out.empty() ? "" : " ") + std::string(word);
    }
    return out;
}

// The shell code that completes one kind of word.
std::string CompleteAs(Completion completion) {
    switch (completion) {
        case Completion::PrinterName:
            return "_carrow_complete_printers \"$cur\"";
        case Completion::DeviceNode:
            return "COMPREPLY=($(compgen -W \"$(ls -d /dev/qtl/* /dev/serial/by-id/* /dev/ttyUSB* "
                   "/dev/ttyACM* /dev/ttyS* /dev/usb/lp* 2>/dev/null)\" -- \"$cur\"))";
        case Completion::DownloadType:
            return "COMPREPLY=($(compgen -W '" + DownloadTypeList(TypeWord::Name, " ", " ") +
                   "' -- \"$cur\"))";
        case Completion::PortName:
            return "COMPREPLY=($(compgen -W 'USB001 COM1: COM2:' -- \"$cur\"))";
        case Completion::DownloadFile:
            return "_carrow_complete_files \"$cur\" '*.@(" +
                   DownloadTypeList(TypeWord::Name, "|", "|") + ")'";
        case Completion::ReferenceFile:
            return "_carrow_complete_files \"$cur\" '*.ref'";
        case Completion::SettingsFile:
            return "_carrow_complete_files \"$cur\" '*.ini'";
        case Completion::PlanFile:
            return "_carrow_complete_files \"$cur\" '*.toml'";
        case Completion::None:
            break;
    }
    return ":";
}

// The command words in the order of the table, each once, and "help".
std::vector<std::string_view> FirstWords() {
    std::vector<std::string_view> words;
    for (const CommandEntry& entry : CommandTable()) {
        if (words.empty() || words.back() != entry.first) {
            words.push_back(entry.first);
        }
    }
    words.push_back("help");
    return words;
}

// The completion of one command once its words are known: its options, and
// its operand while that is not given yet. `words` counts the words before
// the operand.
std::string CommandCase(const CommandEntry& entry, int words) {
    std::string out;
    std::vector<std::string_view> options = entry.options;
    if (!options.empty()) {
        out += "options+=' " + Words(options) + "'\n";
    }
    if (!entry.operand.empty() && entry.operandCompletion != Completion::None) {
        out += "if [[ $cur != -* && $nwords -eq " + std::to_string(words) + " ]]; then\n    " +
               CompleteAs(entry.operandCompletion) + "\n    return\nfi\n";
    }
    return out;
}

std::string Indented(const std::string& text, int spaces) {
    std::istringstream lines(text);
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
        out +=
            (line.empty() ? "" : std::string(static_cast<std::size_t>(spaces), ' ')) + line + "\n";
    }
    return out;
}

std::string CompletionFunction() {
    std::vector<std::string_view> valueOptions;
    for (const OptionEntry& option : CommandOptions()) {
        if (!option.value.empty()) {
            valueOptions.push_back(option.name);
        }
    }
    std::vector<std::string_view> common;
    for (const CommonOption& option : CommonOptions()) {
        if (option.name != "--version") {
            common.push_back(option.name);
        }
    }
    std::string out = R"(
_carrow()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()

)";
    out += "    local commands='" + Words(FirstWords()) + "'\n";
    out += "    local common='" + Words(common) + "'\n";
    std::string valueCase;
    for (const std::string_view name : valueOptions) {
        valueCase += (valueCase.empty() ? "" : " | ") + std::string(name);
    }
    out += R"(    local command='' sub='' nwords=0 i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        )" +
           valueCase + R"() ((i++)) ;;
        -*) ;;
        *)
            ((nwords++))
            if [[ -z $command ]]; then
                command=${words[i]}
            elif [[ -z $sub ]]; then
                sub=${words[i]}
            fi
            ;;
        esac
    done

    case $prev in
)";
    for (const OptionEntry& option : CommandOptions()) {
        if (option.value.empty()) {
            continue;
        }
        out += "    " + std::string(option.name) + ")\n        " + CompleteAs(option.completion) +
               "\n        return\n        ;;\n";
    }
    out += R"(    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options=$common
    case $command in
)";
    for (const std::string_view first : FirstWords()) {
        if (first == "help") {
            continue;
        }
        std::string body;
        std::vector<std::string_view> subs;
        const CommandEntry* single = nullptr;
        for (const CommandEntry& entry : CommandTable()) {
            if (entry.first != first) {
                continue;
            }
            if (entry.second.empty()) {
                single = &entry;
            } else {
                subs.push_back(entry.second);
            }
        }
        if (single != nullptr) {
            body = CommandCase(*single, 1);
        } else {
            body = "if [[ -z $sub ]]; then\n    COMPREPLY=($(compgen -W '" + Words(subs) +
                   "' -- \"$cur\"))\n    return\nfi\ncase $sub in\n";
            for (const CommandEntry& entry : CommandTable()) {
                if (entry.first == first) {
                    body += std::string(entry.second) + ")\n" + Indented(CommandCase(entry, 2), 4) +
                            "    ;;\n";
                }
            }
            body += "esac\n";
        }
        out += "    " + std::string(first) + ")\n" + Indented(body, 8) + "        ;;\n";
    }
    out += R"(    help)
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
        ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
} &&
    complete -F _carrow carrow
)";
    return out;
}

// A line of text as roff text: a backslash and a hyphen kept as
// they are, a leading dot or quote not taken for a request.
std::string Roff(std::string_view line) {
    std::string out = line.starts_with('.') || line.starts_with('\'') ? "\\&" : "";
    for (const char c : line) {
        out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
    }
    return out;
}

// One synopsis line with options in bold and their values in italics.
std::string SynopsisWords(std::string_view line) {
    std::string out;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) {
            return;
        }
        out += word.front() == '-' ? "\\fB" + Roff(word) + "\\fR" : "\\fI" + Roff(word) + "\\fR";
        word.clear();
    };
    for (const char c : line) {
        if (c == '[' || c == ']' || c == '(' || c == ')' || c == '|' || c == ' ') {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

std::string Synopsis() {
    std::string out;
    for (const CommandEntry& entry : CommandTable()) {
        if (entry.command == Command::PrintersList) {
            out += ".B carrow printers\n.RB [ list ]\n.br\n";
            continue;
        }
        out += ".B carrow " + std::string(entry.first) +
               (entry.second.empty() ? "" : " " + std::string(entry.second)) + "\n";
        if (!entry.operand.empty()) {
            out += ".I " + std::string(entry.operand) + "\n";
        }
        for (const std::string_view line : entry.synopsis) {
            out += SynopsisWords(line) + "\n";
        }
        out += ".br\n";
    }
    out += ".B carrow help\n.RI [ COMMAND \" [\" SUBCOMMAND ]]\n.br\n.B carrow \\-\\-version\n";
    return out;
}

// A help text as paragraphs of the manual page: running text is filled, a
// paragraph with an indented line (a table, a list of options, an example)
// keeps its lines as they are, from the first column, as the help shows
// them, so that they fit into 80 columns.
std::string RoffParagraphs(const std::string& text) {
    std::vector<std::vector<std::string>> paragraphs(1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) {
                paragraphs.emplace_back();
            }
        } else {
            paragraphs.back().push_back(line);
        }
    }
    std::string out;
    for (const std::vector<std::string>& paragraph : paragraphs) {
        if (paragraph.empty()) {
            continue;
        }
        const bool kept = std::any_of(paragraph.begin(), paragraph.end(),
                                      [](const std::string& line) { return line[0] == ' '; });
        out += kept ? ".PP\n.nf\n.in 0\n" : ".PP\n";
        for (const std::string& line : paragraph) {
            out += Roff(line) + "\n";
        }
        out += kept ? ".in\n.fi\n" : "";
    }
    return out;
}

// The commands in detail: the help texts that have a heading, in their order.
std::string CommandDetails() {
    std::string out = ".SH COMMANDS IN DETAIL\n.nh\n.ad l\n";
    for (const HelpText& help : HelpTexts()) {
        if (!help.heading.empty()) {
            out += ".SS \"" + help.heading + "\"\n" + RoffParagraphs(help.text);
        }
    }
    return out + ".ad\n.hy\n";
}

// Puts `replacement` in place of the line `marker` of `text`.
bool ReplaceMarker(std::string& text, std::string_view marker, const std::string& replacement) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, marker.size(), replacement);
    return true;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: carrow_documents completion|manual TEMPLATE OUT\n";
        return 2;
    }
    const std::string what = argv[1];
    std::string text;
    if (!ReadFile(argv[2], text)) {
        std::cerr << "carrow_documents: cannot read " << argv[2] << "\n";
        return 1;
    }
    if (what == "completion") {
        text += CompletionFunction();
    } else if (what == "manual") {
        if (!ReplaceMarker(text, ".\\\" carrow-synopsis\n", Synopsis()) ||
            !ReplaceMarker(text, ".\\\" carrow-command-details\n", CommandDetails())) {
            std::cerr << "carrow_documents: " << argv[2] << " lacks a marker line\n";
            return 1;
        }
    } else {
        std::cerr << "carrow_documents: unknown document " << what << "\n";
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text;
    return out.flush() ? 0 : 1;
}
