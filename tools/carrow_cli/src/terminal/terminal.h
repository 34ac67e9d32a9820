// What carrow's live views need of the terminal: whether a stream is one that
// can be redrawn, its size, display widths of UTF-8 text and the sequences
// that redraw a line in place. Text from outside is made visible with
// Shown() (shown_text.h) before it is measured or drawn.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shown_text.h"

namespace carrow_cli {

// A terminal that is not "dumb": the only kind a line is redrawn on.
bool IsLiveTerminal(std::FILE* out);

// The terminal's width in columns, 80 when it cannot be asked.
int TerminalColumns(std::FILE* out);
// The terminal's height in rows, or none when it cannot be asked.
std::optional<int> TerminalRows(std::FILE* out);

// The display width of a UTF-8 text, counted in characters.
std::size_t DisplayWidth(std::string_view text);
// The text cut to at most `count` characters, never inside a character.
std::string CutToWidth(std::string_view text, std::size_t count);
// The text filled with spaces to `width` characters.
std::string PadToWidth(std::string_view text, std::size_t width);

// Back to the line's start, the line, the rest of the old line cleared.
std::string RedrawnLine(std::string_view line);
// Clears the line the cursor is on.
inline constexpr char kClearLine[] = "\r\x1b[K";
// Moves the cursor up `lines` lines, to redraw a block of lines; empty for 0.
std::string CursorUp(std::size_t lines);

}  // namespace carrow_cli
