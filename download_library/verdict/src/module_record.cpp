/*
 * Picks the module identification record out of a file's bytes and splits the identifiers text a
 * printer returns. The scanner is a state machine fed one byte at a time, so a marker or record
 * cut by a block boundary is still found; its state, match count and captured text carry over
 * between Feed calls. Finish must follow the last Feed, because a record that touches the end of
 * the data is only judged there. The two identifier functions work on a complete text and keep no
 * state.
 */
#include "download_verdict.h"

namespace carrow_verdict {

namespace {

constexpr std::string_view kMarker = "$MOD$";

// The test holds whether char is signed or not: a byte from 0x80 up is either negative and fails
// the first comparison, or fails the second.
bool IsRecordCharacter(char c) {
    return c >= 0x20 && c <= 0x7E && c != ';';
}

// The record text when `text` (blanks at the end dropped) forms one: its last
// blank-separated word is longer than the extension and ends with it.
std::optional<std::string> AsRecord(std::string text, std::string_view extension) {
    // Blanks go first, so that padding after the file name does not leave an empty last word.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    const std::size_t blank = text.rfind(' ');
    const std::string_view lastWord = blank == std::string::npos
                                          ? std::string_view(text)
                                          : std::string_view(text).substr(blank + 1);
    // The word must be longer than the extension: "QTLFW200.MOD" (12 characters) passes for
    // ".MOD", a bare ".MOD" does not.
    if (extension.empty() || lastWord.size() <= extension.size() ||
        !lastWord.ends_with(extension)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

ModuleRecordScanner::ModuleRecordScanner(std::string_view extension) : extension_(extension) {}

void ModuleRecordScanner::EndCapture() {
    record_ = AsRecord(std::move(captured_), extension_);
    // A moved-from string has an unspecified value, so it is cleared before another capture can
    // append to it.
    captured_.clear();
    state_ = record_ ? State::Done : State::Searching;
    // matched_ still stands at 5 from the marker; searching on without this reset would index past
    // the end of kMarker.
    matched_ = 0;
}

void ModuleRecordScanner::Feed(std::string_view data) {
    for (const char c : data) {
        switch (state_) {
            case State::Searching:
                if (c == kMarker[matched_]) {
                    ++matched_;
                } else {
                    // Only '$' can begin the marker again.
                    matched_ = c == kMarker[0] ? 1 : 0;
                }
                if (matched_ == kMarker.size()) {
                    state_ = State::Separator;
                }
                break;
            case State::Separator:
                if (IsRecordCharacter(c)) {
                    state_ = State::Capturing;
                } else {
                    // A marker followed by a control byte carries no text.
                    state_ = State::Searching;
                    matched_ = c == kMarker[0] ? 1 : 0;
                }
                break;
            case State::Capturing:
                if (IsRecordCharacter(c) && captured_.size() < kMaxRecordLength) {
                    captured_.push_back(c);
                } else {
                    EndCapture();
                    // The byte that ended a rejected text may itself be the first '$' of the next
                    // marker.
                    if (state_ == State::Searching && c == kMarker[0]) {
                        matched_ = 1;
                    }
                }
                break;
            case State::Done:
                return;
        }
    }
}

void ModuleRecordScanner::Finish() {
    if (state_ == State::Capturing) {
        EndCapture();
    }
    state_ = State::Done;
}

std::optional<std::string> FindModuleRecord(std::string_view data, std::string_view extension) {
    ModuleRecordScanner scanner(extension);
    scanner.Feed(data);
    scanner.Finish();
    return scanner.Record();
}

std::size_t CountIdentifiers(std::string_view identifiers) {
    std::size_t count = 0;
    // The search resumes one character on, not past the marker, so markers that share a '$' both
    // count: "$MOD$MOD$" gives 2.
    for (std::size_t at = identifiers.find(kMarker); at != std::string_view::npos;
         at = identifiers.find(kMarker, at + 1)) {
        ++count;
    }
    return count;
}

std::string IdentifierOfType(std::string_view identifiers, std::string_view extension) {
    if (extension.empty()) {
        return {};
    }
    const std::size_t extensionAt = identifiers.find(extension);
    if (extensionAt == std::string_view::npos) {
        return {};
    }
    const std::size_t markerAt = identifiers.rfind(kMarker, extensionAt);
    if (markerAt == std::string_view::npos) {
        return {};
    }
    // In "$MOD$ A.MOD" the extension is at 7 and the marker at 0, so begin is 6, end is 11 and the
    // result is "A.MOD".
    const std::size_t begin = markerAt + kMarker.size() + 1;  // past the separator
    const std::size_t end = extensionAt + extension.size();
    // Keeps the unsigned subtraction below from wrapping when a very short extension ends before
    // the text would begin.
    if (begin >= end) {
        return {};
    }
    return std::string(identifiers.substr(begin, end - begin));
}

}  // namespace carrow_verdict
