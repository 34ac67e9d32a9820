// Cuts the bytes from the host into the printer's commands. Bytes arrive in
// pieces cut anywhere; the reader keeps an unfinished command until the next
// piece. Anything it does not understand is skipped up to the next ESC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/module_type.h"

namespace qtl::sim {

enum class CommandKind {
    EnterLoad,     // ESC BEL L 0 / ESC BEL L 7
    Leave,         // ESC BEL E
    QueryIds,      // ESC I D
    Load,          // ESC M o d / F r m / F N T / P G A / M S R with the size bytes
    ParamQuery,    // ESC [ code % u
    ParamSet,      // ESC [ code ; value % u
    Closing,       // ESC [ 300 / u
    Final,         // ESC X 02 00
    OtherControl,  // any other well-formed ESC [ ... sequence
};

struct Command {
    CommandKind kind = CommandKind::OtherControl;
    std::string raw;                      // the command's bytes
    char portDigit = 0;                   // EnterLoad: '0' or '7'
    ModuleType module = ModuleType::Mod;  // Load
    std::uint32_t announced = 0;          // Load: the announced data size
    std::int32_t code = 0;                // ParamQuery, ParamSet
    std::int32_t value = 0;               // ParamSet
};

// What one byte did to the reader.
struct ReadEvent {
    enum class Kind { Command, Skipped, Dropped };
    Kind kind;
    Command command;     // Kind::Command
    std::string bytes;   // Skipped / Dropped: the bytes given up
    std::string reason;  // Dropped: why
};

class CommandReader {
  public:
    // Longest command accepted; longer ones are dropped.
    static constexpr std::size_t kMaxCommandLength = 40;

    // Takes one byte; returns what it completed or gave up, if anything.
    // Skipped bytes are gathered and returned as one event when the run ends
    // (at the next ESC) or on Flush.
    std::vector<ReadEvent> Push(char byte);
    // Returns the bytes skipped so far as one event (if any), so that a run of
    // skipped bytes is reported at the end of each piece from the host.
    std::optional<ReadEvent> FlushSkipped();
    // Gives up an unfinished command (the line was quiet too long).
    std::optional<ReadEvent> DropUnfinished();
    bool HasUnfinished() const { return !command_.empty(); }

  private:
    enum class Match { NeedMore, NoMatch, Complete, Bad };
    Match Classify(Command& out, std::string& reason) const;
    Match ClassifyControl(Command& out, std::string& reason) const;
    Match ClassifyLoad(Command& out) const;
    void FlushSkippedInto(std::vector<ReadEvent>& events);

    std::string command_;  // the unfinished command, beginning with ESC
    std::string skipped_;  // the run of skipped bytes
};

}  // namespace qtl::sim
