/*
 * Turns the host's writes of a recording into named byte ranges, so that a position in the host's
 * stream can be given a readable step. The constructor runs the bytes through a command reader and
 * records a span for each command found; the data announced by a load command bypasses the reader
 * and is split into pages. StepAt then looks positions up in these spans.
 */
#include "replay/dialogue_map.h"

#include <algorithm>

#include "model/command_reader.h"

namespace qtl::sim {

namespace {

std::string CommandName(const Command& command) {
    switch (command.kind) {
        case CommandKind::EnterLoad:
            return std::string("the load-mode command (ESC BEL L ") + command.portDigit + ")";
        case CommandKind::Leave:
            return "the leave command (ESC BEL E)";
        case CommandKind::QueryIds:
            return "the identifier query (ESC I D)";
        case CommandKind::Load:
            return "the load command of the " + std::string(ModuleExtension(command.module)) +
                   " data (" + std::to_string(command.announced) + " bytes)";
        case CommandKind::ParamQuery:
            return "the query of parameter " + std::to_string(command.code);
        case CommandKind::ParamSet:
            return "the setting of parameter " + std::to_string(command.code);
        case CommandKind::Closing:
            return "the closing sequence";
        case CommandKind::Final:
            return "the final sequence";
        // Falls out of the switch to the general name below.
        case CommandKind::OtherControl:
            break;
    }
    return "a control sequence";
}

}  // namespace

DialogueMap::DialogueMap(const script::Script& script) {
    CommandReader reader;
    std::size_t position = 0;
    // While a download's data runs: the bytes left, the page (host write)
    // count and the type.
    std::size_t dataLeft = 0;
    std::size_t page = 0;
    std::string dataType;
    for (const auto& step : script.steps) {
        if (step.kind != script::StepKind::kWrite) {
            continue;
        }
        bool pageCounted = false;
        for (const BYTE byte : step.bytes) {
            // Data bytes must not reach the reader, since they could look like commands; the
            // announced length alone decides where commands resume.
            if (dataLeft > 0) {
                // A page begins with the first data byte of a write: 10000 bytes written in pieces
                // of 4096 give pages of 4096, 4096 and 1808.
                if (!pageCounted) {
                    ++page;
                    pageCounted = true;
                    spans_.push_back(
                        {position, position,
                         "page " + std::to_string(page) + " of the " + dataType + " data"});
                }
                spans_.back().end = position + 1;
                --dataLeft;
                ++position;
                continue;
            }
            // Counted before the push, so that position is already the exclusive end of a command
            // which this byte completes.
            ++position;
            for (const ReadEvent& event : reader.Push(static_cast<char>(byte))) {
                if (event.kind != ReadEvent::Kind::Command) {
                    continue;
                }
                // A command of 5 bytes completed by the 12th host byte covers positions 7 to 11,
                // stored as 7 and 12.
                const std::size_t begin = position - event.command.raw.size();
                spans_.push_back({begin, position, CommandName(event.command)});
                if (event.command.kind == CommandKind::Load) {
                    dataLeft = event.command.announced;
                    dataType = std::string(ModuleExtension(event.command.module));
                    page = 0;
                }
            }
        }
    }
    hostBytes_ = position;
}

// Relies on the spans being stored in stream order. With spans 0 to 5 and 8 to 12 (ends
// exclusive), position 6 lies in neither and gets the name of the second.
std::string DialogueMap::StepAt(std::size_t position) const {
    if (position >= hostBytes_) {
        return "after the end of the recording";
    }
    for (const Span& span : spans_) {
        if (position >= span.begin && position < span.end) {
            return span.name;
        }
    }
    // Bytes of a command not yet complete, or bytes the printer skips.
    const auto next = std::find_if(spans_.begin(), spans_.end(),
                                   [&](const Span& span) { return span.begin > position; });
    return next != spans_.end() ? next->name : "bytes after the last command";
}

}  // namespace qtl::sim
