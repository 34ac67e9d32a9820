// Recordings of a printer session in the script format of umockdev-record:
// one line per chunk that crossed the port,
//
//   w DELAY BYTES    the host wrote BYTES
//   r DELAY BYTES    the host read BYTES (the printer's answer)
//   # TEXT           a comment
//
// where DELAY is the whole number of real milliseconds since the chunk
// before, and BYTES is the chunk with every byte below 32 written as '^'
// and the byte plus 64 ("^J" for a line feed, "^@" for a zero byte) and '^'
// itself as "^`"; every other byte stands for itself. umockdev-run replays
// such a file as the device's side (`umockdev-run --script NODE=FILE`).
//
// What the format has no line for travels in comments of the form
// "# KEY: VALUE", which umockdev ignores: the header (tool, port kind,
// printer, operation, time scale, node, line settings) and the events of the
// session (line-speed changes, the port closed and opened again while a USB
// printer restarts, the device gone and back, the claim's begin and end).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::script {

// The keys of the comment lines.
inline constexpr std::string_view kFormatKey = "qtl-recording";
inline constexpr std::string_view kToolKey = "tool";
inline constexpr std::string_view kPortKindKey = "port-kind";
inline constexpr std::string_view kPrinterKey = "printer";
inline constexpr std::string_view kOperationKey = "operation";
inline constexpr std::string_view kTimeScaleKey = "time-scale";
inline constexpr std::string_view kNodeKey = "node";
inline constexpr std::string_view kLineKey = "line";
inline constexpr std::string_view kLineSpeedKey = "line-speed";
inline constexpr std::string_view kEventKey = "event";
// Version of the comment keys above.
inline constexpr std::string_view kFormatVersion = "1";

// The bytes of a chunk as a line's data part.
std::string Escape(std::span<const BYTE> bytes);
// The bytes of a data part; none for a '^' that ends the text.
std::optional<std::vector<BYTE>> Unescape(std::string_view text);

// What the recording says about itself, written by the client before the
// monitor adds the session.
struct Header {
    std::string tool;       // "carrow 1.4.0"
    std::string portKind;   // "usb" or "serial"
    std::string printer;    // the name in the printer table
    std::string operation;  // "download", "version", "settings read", ...
    double timeScale = 1;   // QTL_TIME_SCALE of the recorded session
};
std::string FormatHeader(const Header& header);
// "# KEY: VALUE\n" with the value's control characters escaped as in data,
// so that no value can end the comment or start a line of its own.
std::string CommentLine(std::string_view key, std::string_view value);

// "usb" for a port name that begins with USB, else "serial".
std::string PortKindOf(std::u16string_view portName);

enum class StepKind { kWrite, kRead, kComment };

struct Step {
    StepKind kind = StepKind::kComment;
    unsigned long delayMs = 0;
    std::vector<BYTE> bytes;  // the chunk (kWrite, kRead)
    std::string key;          // "# KEY: VALUE" comments; empty for others
    std::string text;         // the comment's value, or its whole text
    std::size_t lineNumber = 0;
};

struct Script {
    std::vector<Step> steps;
    // The value of the first comment with `key`, if any.
    std::optional<std::string> Comment(std::string_view key) const;
};

struct ParseResult {
    std::optional<Script> script;
    std::string error;  // "line N: ..." when script is empty
};
// Reads a whole script. Lines other than r, w, f, Q and comments, a delay
// that is no number and a broken escape are errors; Q ends the script.
ParseResult Parse(std::string_view text);

// Appends the lines of a session to a descriptor it does not own, timing
// each chunk from the one before. Safe to call from several threads; a
// failing write (a full disk) ends the recording instead of the session.
class Writer {
  public:
    explicit Writer(int fd);

    void Write(std::span<const BYTE> bytes) { Chunk('w', bytes, Clock::now()); }
    void Read(std::span<const BYTE> bytes) { Chunk('r', bytes, Clock::now()); }
    // Bytes read that had come at `arrived`: the chunk's time is then (no
    // earlier than the chunk before, so that the delays stay in order).
    void Read(std::span<const BYTE> bytes, std::chrono::steady_clock::time_point arrived) {
        Chunk('r', bytes, arrived);
    }
    void Comment(std::string_view key, std::string_view value);

    // False once a write to the file has failed.
    bool ok() const;

  private:
    using Clock = std::chrono::steady_clock;
    void Chunk(char op, std::span<const BYTE> bytes, Clock::time_point at);
    void Append(const std::string& line);

    const int fd_;
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point last_;
    bool ok_ = true;
};

}  // namespace qtl::script
