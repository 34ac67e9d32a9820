#include "model/identifiers.h"

#include <cstdio>

#include "model/sim_config.h"

namespace qtl::sim {

namespace {
constexpr std::string_view kMarker = "$MOD$";
}

std::string IdentifierAnswer(const std::array<std::string, kModuleTypeCount>& identifiers) {
    std::string answer = "\x1bID";
    bool first = true;
    for (const std::string& identifier : identifiers) {
        // An empty identifier leaves no doubled blank; if all are empty, the answer is just ESC I
        // D and ';'.
        if (identifier.empty()) {
            continue;
        }
        if (!first) {
            answer.push_back(' ');
        }
        answer += identifier;
        first = false;
    }
    answer.push_back(';');
    return answer;
}

std::string MadeUpIdentifier(ModuleType type, std::uint64_t size) {
    const std::string extension(ModuleExtension(type));
    char file[16];
    // Size 1234567 keeps its last five digits: MOD34567.MOD, twelve characters and the terminator,
    // which fit the buffer.
    std::snprintf(file, sizeof file, "%s%05u.%s", extension.c_str(),
                  static_cast<unsigned>(size % 100000), extension.c_str());
    return "$MOD$ LOADED " + std::to_string(size) + " " + file;
}

void IdentifierScanner::Feed(std::string_view data) {
    for (char c : data) {
        switch (state_) {
            case State::Searching:
                if (c == kMarker[matched_]) {
                    ++matched_;
                } else {
                    // The marker has no repeated prefix apart from '$'.
                    matched_ = c == kMarker[0] ? 1 : 0;
                }
                if (matched_ == kMarker.size()) {
                    captured_ = kMarker;
                    state_ = State::Capturing;
                }
                break;
            case State::Capturing:
                // Where char is signed, bytes from 0x80 up are negative and fail the first test;
                // where it is unsigned, the second test catches them.
                if (c < 0x20 || c > 0x7E || c == ';' || captured_.size() == kMaxIdentifierLength) {
                    state_ = State::Done;
                } else {
                    captured_.push_back(c);
                }
                break;
            case State::Done:
                return;
        }
    }
}

std::string IdentifierScanner::Found() const {
    std::string text = captured_;
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text.size() > kMarker.size() ? text : std::string();
}

}  // namespace qtl::sim
