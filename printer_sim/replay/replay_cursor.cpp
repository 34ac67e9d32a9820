/*
 * Compares the host's byte stream with the writes of a recording and tells the caller whose turn
 * it is. Take and Advance both end in Match, which consumes waiting bytes until a difference, the
 * printer's turn or the end of the waiting bytes. The caller asks Next what to do, plays answers
 * and device events itself and then calls Advance. Only the order of the bytes counts, not how the
 * host splits them into writes.
 */
#include "replay/replay_cursor.h"

#include <algorithm>
#include <cstdio>

namespace qtl::sim {

namespace {

constexpr std::size_t kShownBytes = 16;

std::string Shown(const std::vector<BYTE>& bytes) {
    if (bytes.empty()) {
        return "nothing";
    }
    std::string hex;
    for (const BYTE b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        hex += digits;
    }
    // Removes the blank after the last byte; the early return above ensures there is one.
    hex.pop_back();
    // Printable ASCII as it is, every other byte as \xNN.
    std::string text;
    for (const BYTE b : bytes) {
        // Quotes and backslashes are escaped too, so that the quoted text stays unambiguous.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            text += static_cast<char>(b);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return hex + " (\"" + text + "\")";
}

}  // namespace

std::string ReplayDifference::Describe() const {
    std::string text = "at byte " + std::to_string(position) + " (" + step;
    if (line > 0) {
        text += ", line " + std::to_string(line) + " of the recording";
    }
    return text + "): expected " + Shown(expected) + ", received " + Shown(received);
}

// The map is built from the member, not from the moved-from parameter, so script_ must stay
// declared before map_.
ReplayCursor::ReplayCursor(script::Script script) : script_(std::move(script)), map_(script_) {
    SkipComments();
}

// Leaves index_ at a step that needs action, or at the end. Writes and reads without bytes are
// passed over as well, because Match indexes into the current write and needs at least one byte
// there.
void ReplayCursor::SkipComments() {
    while (index_ < script_.steps.size()) {
        const script::Step& step = script_.steps[index_];
        const bool meaningful = step.kind != script::StepKind::kComment ||
                                (step.key == script::kEventKey &&
                                 (step.text == "device gone" || step.text == "device back"));
        if (meaningful && !(step.kind != script::StepKind::kComment && step.bytes.empty())) {
            return;
        }
        ++index_;
    }
}

ReplayCursor::Action ReplayCursor::Next() const {
    if (index_ >= script_.steps.size()) {
        return Action::kDone;
    }
    const script::Step& step = script_.steps[index_];
    switch (step.kind) {
        case script::StepKind::kWrite:
            return Action::kWaitForHost;
        case script::StepKind::kRead:
            return Action::kAnswer;
        case script::StepKind::kComment:
            break;
    }
    // SkipComments stops at no other comments than the two device events, so what is not "device
    // gone" is "device back".
    return step.text == "device gone" ? Action::kDeviceGone : Action::kDeviceBack;
}

// Meant for answers and device events. Skipping a write this way would leave position_ behind the
// recording.
std::optional<ReplayDifference> ReplayCursor::Advance() {
    if (index_ < script_.steps.size()) {
        ++index_;
        inStep_ = 0;
        SkipComments();
    }
    return Match();
}

std::optional<ReplayDifference> ReplayCursor::Take(std::span<const BYTE> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return Match();
}

ReplayDifference ReplayCursor::DifferenceHere(std::span<const BYTE> received) const {
    ReplayDifference difference;
    difference.position = position_;
    // inStep_ applies to the current step alone. If 4 of a write's 10 bytes have matched, its last
    // 6 are shown, then up to 10 from later writes.
    difference.step = map_.StepAt(position_);
    // The recording's next host bytes, across its following writes.
    for (std::size_t i = index_, offset = inStep_;
         i < script_.steps.size() && difference.expected.size() < kShownBytes; ++i, offset = 0) {
        const script::Step& step = script_.steps[i];
        if (step.kind != script::StepKind::kWrite) {
            continue;
        }
        if (difference.line == 0) {
            difference.line = step.lineNumber;
        }
        for (std::size_t k = offset;
             k < step.bytes.size() && difference.expected.size() < kShownBytes; ++k) {
            difference.expected.push_back(step.bytes[k]);
        }
    }
    difference.received.assign(received.begin(),
                               received.begin() + std::min(received.size(), kShownBytes));
    return difference;
}

std::optional<ReplayDifference> ReplayCursor::Match() {
    std::size_t used = 0;
    std::optional<ReplayDifference> difference;
    while (used < pending_.size()) {
        const Action next = Next();
        // Bytes beyond the end of the recording are a difference too; nothing is expected there.
        if (next == Action::kDone) {
            difference = DifferenceHere(std::span(pending_).subspan(used));
            break;
        }
        if (next != Action::kWaitForHost) {
            break;  // the printer's turn: the bytes wait
        }
        const auto& expected = Current().bytes;
        // With 41 42 recorded and 41 43 written, the first byte matches and the difference is
        // reported one position later.
        if (pending_[used] != expected[inStep_]) {
            difference = DifferenceHere(std::span(pending_).subspan(used));
            break;
        }
        ++used;
        ++position_;
        if (++inStep_ == expected.size()) {
            ++index_;
            inStep_ = 0;
            SkipComments();
        }
    }
    // The differing byte is not counted as used, so it stays in pending_ and another call would
    // report the same difference.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return difference;
}

// Remaining answers or device events alone do not count as unfinished. Bytes still waiting behind
// an unplayed answer are shown as received.
std::optional<ReplayDifference> ReplayCursor::Unfinished() const {
    for (std::size_t i = index_; i < script_.steps.size(); ++i) {
        if (script_.steps[i].kind == script::StepKind::kWrite) {
            return DifferenceHere(pending_);
        }
    }
    return std::nullopt;
}

}  // namespace qtl::sim
