#include "qtl/session_script.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace qtl::script {

namespace {

constexpr BYTE kEscape = '^';

void EscapeInto(std::string& out, std::span<const BYTE> bytes) {
    for (const BYTE b : bytes) {
        if (b < 32) {
            out += static_cast<char>(kEscape);
            out += static_cast<char>(b + 64);
        } else if (b == kEscape) {
            out += "^`";
        } else {
            out += static_cast<char>(b);
        }
    }
}

std::string EscapeText(std::string_view text) {
    return Escape(std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()));
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits "# KEY: VALUE" into key and value; false for a plain comment.
bool SplitKeyedComment(std::string_view text, std::string& key, std::string& value) {
    const auto colon = text.find(": ");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const std::string_view name = text.substr(0, colon);
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    key = std::string(name);
    const auto unescaped = Unescape(text.substr(colon + 2));
    value = unescaped ? std::string(unescaped->begin(), unescaped->end())
                      : std::string(text.substr(colon + 2));
    return true;
}

std::string FormatScale(double scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", scale);
    return text;
}

}  // namespace

std::string Escape(std::span<const BYTE> bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    EscapeInto(out, bytes);
    return out;
}

std::optional<std::vector<BYTE>> Unescape(std::string_view text) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<BYTE>(text[i]);
        if (c != kEscape) {
            bytes.push_back(c);
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        const auto next = static_cast<BYTE>(text[i]);
        if (next == '`') {
            bytes.push_back(kEscape);
        } else if (next >= 64 && next < 96) {
            bytes.push_back(static_cast<BYTE>(next - 64));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string CommentLine(std::string_view key, std::string_view value) {
    std::string line = "# ";
    line += key;
    line += ": ";
    line += EscapeText(value);
    line += '\n';
    return line;
}

std::string FormatHeader(const Header& header) {
    return CommentLine(kFormatKey, kFormatVersion) + CommentLine(kToolKey, header.tool) +
           CommentLine(kPortKindKey, header.portKind) + CommentLine(kPrinterKey, header.printer) +
           CommentLine(kOperationKey, header.operation) +
           CommentLine(kTimeScaleKey, FormatScale(header.timeScale));
}

std::string PortKindOf(std::u16string_view portName) {
    const bool usb = portName.size() >= 3 && (portName[0] == u'U' || portName[0] == u'u') &&
                     (portName[1] == u'S' || portName[1] == u's') &&
                     (portName[2] == u'B' || portName[2] == u'b');
    return usb ? "usb" : "serial";
}

std::optional<std::string> Script::Comment(std::string_view key) const {
    for (const Step& step : steps) {
        if (step.kind == StepKind::kComment && step.key == key) {
            return step.text;
        }
    }
    return std::nullopt;
}

ParseResult Parse(std::string_view text) {
    Script script;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const auto fail = [&](const std::string& what) {
            return ParseResult{std::nullopt, "line " + std::to_string(lineNumber) + ": " + what};
        };
        Step step;
        step.lineNumber = lineNumber;
        const char op = line[0];
        if (op == '#') {
            step.kind = StepKind::kComment;
            const std::string_view body = Trimmed(line.substr(1));
            if (!SplitKeyedComment(body, step.key, step.text)) {
                step.text = std::string(body);
            }
            script.steps.push_back(std::move(step));
            continue;
        }
        if (op == 'Q') {
            break;
        }
        if ((op != 'r' && op != 'w' && op != 'f') || line.size() < 2 || line[1] != ' ') {
            return fail("not a line of a recording (r, w, f, Q or #)");
        }
        std::string_view rest = line.substr(2);
        const auto space = rest.find(' ');
        const std::string_view number = rest.substr(0, space);
        unsigned long delay = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), delay);
        if (number.empty() || parsed.ec != std::errc{} ||
            parsed.ptr != number.data() + number.size()) {
            return fail("the delay \"" + EscapeText(number) + "\" is no whole number");
        }
        if (op == 'f') {
            continue;  // a fuzz percentage: our replay compares exactly
        }
        const std::string_view data =
            space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        auto bytes = Unescape(data);
        if (!bytes) {
            return fail("a '^' at the end of the data");
        }
        step.kind = op == 'w' ? StepKind::kWrite : StepKind::kRead;
        step.delayMs = delay;
        step.bytes = std::move(*bytes);
        script.steps.push_back(std::move(step));
    }
    return ParseResult{std::move(script), {}};
}

Writer::Writer(int fd) : fd_(fd), last_(std::chrono::steady_clock::now()) {}

bool Writer::ok() const {
    std::lock_guard lock(mutex_);
    return ok_;
}

void Writer::Append(const std::string& line) {
    if (!ok_) {
        return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok_ = false;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Writer::Comment(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    Append(CommentLine(key, value));
}

void Writer::Chunk(char op, std::span<const BYTE> bytes, Clock::time_point at) {
    if (bytes.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The rounding is carried on, so that the delays add up to the real
    // length of the session.
    const auto delay =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::max(at, last_) - last_);
    last_ += delay;
    std::string line;
    line.reserve(bytes.size() + bytes.size() / 8 + 24);
    line += op;
    line += ' ';
    line += std::to_string(delay.count());
    line += ' ';
    EscapeInto(line, bytes);
    line += '\n';
    Append(line);
}

}  // namespace qtl::script
