// Where a replay of a recording stands: which bytes the host must write
// next, which answer is due, and the first byte in which the host differs
// from the recording. No I/O: the replay program feeds it what arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qtl/session_script.h"
#include "replay/dialogue_map.h"

namespace qtl::sim {

struct ReplayDifference {
    std::size_t position = 0;    // in the host's stream, from 0
    std::vector<BYTE> expected;  // what the recording has from there (a few bytes)
    std::vector<BYTE> received;  // what the host wrote from there (a few bytes)
    std::string step;            // the dialogue step of the position
    std::size_t line = 0;        // the recording's line of the expected bytes; 0: none

    // "at byte 1234 (page 3 of the MOD data, line 57 of the recording):
    // expected 41 42 ("AB"), received 41 43 ("AC")"
    std::string Describe() const;
};

class ReplayCursor {
  public:
    enum class Action {
        kWaitForHost,  // the host's bytes of Current() are due
        kAnswer,       // Current() is the printer's answer, after its delay
        kDeviceGone,   // the printer's port went away here
        kDeviceBack,   // ... and came back
        kDone,         // the whole recording was played
    };

    explicit ReplayCursor(script::Script script);

    Action Next() const;
    const script::Step& Current() const { return script_.steps[index_]; }
    // Past an answer or a device event; host bytes that came meanwhile are
    // compared now.
    std::optional<ReplayDifference> Advance();
    // Bytes the host wrote; the first difference from the recording, if any.
    std::optional<ReplayDifference> Take(std::span<const BYTE> bytes);
    // The host stopped with the recording unfinished: what it still owed.
    std::optional<ReplayDifference> Unfinished() const;

    std::size_t HostPosition() const { return position_; }
    const DialogueMap& map() const { return map_; }

  private:
    void SkipComments();
    std::optional<ReplayDifference> Match();
    ReplayDifference DifferenceHere(std::span<const BYTE> received) const;

    script::Script script_;
    DialogueMap map_;
    std::size_t index_ = 0;      // the current step
    std::size_t inStep_ = 0;     // bytes of a write step matched so far
    std::size_t position_ = 0;   // host bytes matched so far
    std::vector<BYTE> pending_;  // host bytes not compared yet
};

}  // namespace qtl::sim
