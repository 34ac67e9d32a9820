#include "model/command_reader.h"

#include <array>
#include <limits>

namespace qtl::sim {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;
constexpr std::size_t kMaxParameters = 8;
// Ten digits are enough for 4294967295 and keep the 64-bit sum in finishNumber from overflowing.
// Leading zeros count too.
constexpr std::size_t kMaxDigits = 10;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIntermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool IsFinal(char c) {
    return c >= 0x40 && c <= 0x7E;
}

}  // namespace

// Returns no event while a command is still growing or bytes are being skipped. One call can
// return at most one event.
std::vector<ReadEvent> CommandReader::Push(char byte) {
    std::vector<ReadEvent> events;
    if (command_.empty()) {
        if (byte != kEsc) {
            skipped_.push_back(byte);
            return events;
        }
        FlushSkippedInto(events);
        command_.push_back(byte);
        return events;
    }
    command_.push_back(byte);
    Command command;
    std::string reason;
    switch (Classify(command, reason)) {
        case Match::NeedMore:
            // Checked only while bytes are missing, so a command that completes at exactly this
            // length is still accepted.
            if (command_.size() >= kMaxCommandLength) {
                events.push_back({ReadEvent::Kind::Dropped, {}, command_, "oversized command"});
                command_.clear();
            }
            break;
        case Match::Complete:
            command.raw = command_;
            events.push_back({ReadEvent::Kind::Command, std::move(command), {}, {}});
            command_.clear();
            break;
        case Match::Bad:
            // The failing byte is dropped with the command. What follows it, up to the next ESC,
            // is reported as skipped.
            events.push_back({ReadEvent::Kind::Dropped, {}, command_, reason});
            command_.clear();
            break;
        case Match::NoMatch:
            // Not a command: its bytes are skipped up to the next ESC, which may
            // be the byte that made it fail.
            if (byte == kEsc) {
                // Only the last byte can be an ESC that starts anew: ESC BEL L ESC gives three
                // skipped bytes and a pending ESC.
                skipped_.append(command_, 0, command_.size() - 1);
                FlushSkippedInto(events);
                command_.assign(1, kEsc);
            } else {
                skipped_ += command_;
                command_.clear();
            }
            break;
    }
    return events;
}

std::optional<ReadEvent> CommandReader::FlushSkipped() {
    if (skipped_.empty()) {
        return std::nullopt;
    }
    ReadEvent event{ReadEvent::Kind::Skipped, {}, std::move(skipped_), {}};
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    skipped_.clear();
    return event;
}

std::optional<ReadEvent> CommandReader::DropUnfinished() {
    if (command_.empty()) {
        return std::nullopt;
    }
    ReadEvent event{ReadEvent::Kind::Dropped, {}, std::move(command_), "unfinished command"};
    command_.clear();
    return event;
}

void CommandReader::FlushSkippedInto(std::vector<ReadEvent>& events) {
    if (auto event = FlushSkipped()) {
        events.push_back(std::move(*event));
    }
}

// Needs at least two bytes in command_; Push ensures this by returning right after it stores the
// ESC. Fills out only on Complete and reason only on Bad.
CommandReader::Match CommandReader::Classify(Command& out, std::string& reason) const {
    const std::string& c = command_;
    const std::size_t size = c.size();
    switch (c[1]) {
        case kBel:
            if (size == 2) {
                return Match::NeedMore;
            }
            if (c[2] == 'E') {
                out.kind = CommandKind::Leave;
                return Match::Complete;
            }
            if (c[2] != 'L') {
                return Match::NoMatch;
            }
            if (size == 3) {
                return Match::NeedMore;
            }
            if (c[3] != '0' && c[3] != '7') {
                return Match::NoMatch;
            }
            out.kind = CommandKind::EnterLoad;
            out.portDigit = c[3];
            return Match::Complete;
        case 'I':
            if (size == 2) {
                return Match::NeedMore;
            }
            if (c[2] != 'D') {
                return Match::NoMatch;
            }
            out.kind = CommandKind::QueryIds;
            return Match::Complete;
        case 'X':
            if (size == 2) {
                return Match::NeedMore;
            }
            if (c[2] != 0x02) {
                return Match::NoMatch;
            }
            if (size == 3) {
                return Match::NeedMore;
            }
            if (c[3] != 0x00) {
                return Match::NoMatch;
            }
            out.kind = CommandKind::Final;
            return Match::Complete;
        case '[':
            return ClassifyControl(out, reason);
        default:
            return ClassifyLoad(out);
    }
}

CommandReader::Match CommandReader::ClassifyLoad(Command& out) const {
    const std::string& c = command_;
    const std::string_view letters = std::string_view(c).substr(1, 3);
    // The load commands of the module-type table: ESC, three letters, three
    // size bytes, and for a font one byte more, whose non-zero value makes it
    // the Asian font's row of the same letters.
    for (std::size_t slot = 0; slot < kModuleTypeCount; ++slot) {
        const carrow::ModuleType& row = carrow::kModuleTypes[slot];
        if (!row.Loadable() || row.loadLetters.substr(0, letters.size()) != letters) {
            continue;
        }
        const std::size_t length = 1 + 3 + 3 + (row.fontFlag >= 0 ? 1 : 0);
        if (c.size() < length) {
            return Match::NeedMore;
        }
        const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(c[i]); };
        out.kind = CommandKind::Load;
        out.module = static_cast<ModuleType>(slot);
        out.announced =
            byteAt(4) | (byteAt(5) << 8) | (static_cast<std::uint32_t>(byteAt(6)) << 16);
        if (row.fontFlag >= 0) {
            const bool asian = byteAt(7) != 0;
            for (std::size_t other = 0; other < kModuleTypeCount; ++other) {
                const carrow::ModuleType& candidate = carrow::kModuleTypes[other];
                if (candidate.loadLetters == row.loadLetters && (candidate.fontFlag > 0) == asian) {
                    out.module = static_cast<ModuleType>(other);
                    break;
                }
            }
        }
        return Match::Complete;
    }
    return Match::NoMatch;
}

// ESC [ then numbers separated by ';' (a number may carry a leading '-'), one
// intermediate byte 0x20-0x2F and one final byte 0x40-0x7E.
CommandReader::Match CommandReader::ClassifyControl(Command& out, std::string& reason) const {
    const std::string& c = command_;
    std::vector<std::int32_t> params;
    std::string digits;
    bool negative = false;
    // Ends the current number and resets digits and sign for the next. Without digits the value is
    // 0, so ESC [ % u queries code 0 and params is never empty when the kind is chosen.
    const auto finishNumber = [&]() -> bool {
        std::int64_t value = 0;
        for (char d : digits) {
            value = value * 10 + (d - '0');
        }
        if (negative) {
            value = -value;
        }
        digits.clear();
        negative = false;
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
            reason = "number out of the 32-bit range";
            return false;
        }
        // Values above the signed range keep their 32 bits: 4294967295 is stored as -1.
        params.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF)));
        return true;
    };
    for (std::size_t i = 2;; ++i) {
        if (i == c.size()) {
            return Match::NeedMore;
        }
        const char ch = c[i];
        if (IsDigit(ch)) {
            if (digits.size() == kMaxDigits) {
                reason = "number with too many digits";
                return Match::Bad;
            }
            digits.push_back(ch);
            continue;
        }
        if (ch == ';') {
            // The eighth separator fails, because it would announce a ninth number.
            if (params.size() + 1 == kMaxParameters) {
                reason = "too many numbers";
                return Match::Bad;
            }
            if (!finishNumber()) {
                return Match::Bad;
            }
            continue;
        }
        if (ch == '-' && digits.empty() && !negative) {
            // A minus is also a valid intermediate byte, so the next byte decides: a digit makes
            // it a sign, anything else lets it fall through to the intermediate check.
            if (i + 1 == c.size()) {
                return Match::NeedMore;
            }
            if (IsDigit(c[i + 1])) {
                negative = true;
                continue;
            }
        }
        if (!IsIntermediate(ch)) {
            return Match::NoMatch;
        }
        if (i + 1 == c.size()) {
            return Match::NeedMore;
        }
        const char final = c[i + 1];
        if (!IsFinal(final)) {
            return Match::NoMatch;
        }
        // The last number has no separator behind it and is finished here, after the final byte is
        // known to be valid. A wrong final byte therefore gives NoMatch even when the number is
        // out of range.
        if (!finishNumber()) {
            return Match::Bad;
        }
        // Well-formed sequences that fit no case below still complete under this kind, such as % u
        // with three numbers.
        out.kind = CommandKind::OtherControl;
        if (ch == '%' && final == 'u' && params.size() == 1) {
            out.kind = CommandKind::ParamQuery;
            out.code = params[0];
        } else if (ch == '%' && final == 'u' && params.size() == 2) {
            out.kind = CommandKind::ParamSet;
            out.code = params[0];
            out.value = params[1];
        } else if (ch == '/' && final == 'u' && params.size() == 1 && params[0] == 300) {
            out.kind = CommandKind::Closing;
        }
        return Match::Complete;
    }
}

}  // namespace qtl::sim
