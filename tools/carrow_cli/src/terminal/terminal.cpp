/*
 * Asks the system about an output stream and builds the strings that redraw lines on it. Both size
 * functions go through one ioctl query and treat a zero size like a failed query. Measuring,
 * cutting and padding rest on one test for a character's first byte, so a text cut to a count
 * measures no more than that count.
 */
#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace carrow_cli {

namespace {

constexpr int kDefaultColumns = 80;

bool StartsCharacter(char c) {
    // Continuation bytes of UTF-8 are 10xxxxxx: in "é" (c3 a9), c3 & c0 is c0 and counts, a9 & c0
    // is 80 and does not.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

std::optional<winsize> Size(std::FILE* out) {
    winsize size{};
    if (out == nullptr || ::ioctl(::fileno(out), TIOCGWINSZ, &size) != 0) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

bool IsLiveTerminal(std::FILE* out) {
    if (out == nullptr || ::isatty(::fileno(out)) == 0) {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

int TerminalColumns(std::FILE* out) {
    const std::optional<winsize> size = Size(out);
    return size && size->ws_col > 0 ? size->ws_col : kDefaultColumns;
}

std::optional<int> TerminalRows(std::FILE* out) {
    const std::optional<winsize> size = Size(out);
    if (!size || size->ws_row == 0) {
        return std::nullopt;
    }
    return size->ws_row;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
        characters += StartsCharacter(c) ? 1 : 0;
    }
    return characters;
}

std::string CutToWidth(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (StartsCharacter(text[i])) {
            // Checked at a first byte, so the last character kept has its continuation bytes too.
            if (characters == count) {
                return std::string(text.substr(0, i));
            }
            ++characters;
        }
    }
    return std::string(text);
}

std::string PadToWidth(std::string_view text, std::size_t width) {
    const std::size_t have = DisplayWidth(text);
    std::string out(text);
    if (have < width) {
        out.append(width - have, ' ');
    }
    return out;
}

std::string RedrawnLine(std::string_view line) {
    std::string out = "\r";
    out += line;
    out += "\x1b[K";
    return out;
}

std::string CursorUp(std::size_t lines) {
    return lines == 0 ? std::string() : "\x1b[" + std::to_string(lines) + "A";
}

}  // namespace carrow_cli
