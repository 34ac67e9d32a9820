// Everything that shapes the virtual printer: its module identifiers, its
// parameter table, its answer delays and the faults it injects. A config file
// of "key = value" lines and the command-line flags both end up here through
// ApplySetting, so the two always accept the same keys.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "model/module_type.h"

namespace qtl::sim {

// The answers a fault can suppress ("no answer to a given command").
enum class Reply : std::uint32_t {
    Enter = 1u << 0,   // ESC BEL L 0/7 acknowledgement
    Leave = 1u << 1,   // ESC BEL E acknowledgement
    Id = 1u << 2,      // identifiers on ESC I D
    Ready = 1u << 3,   // ready-to-load answers to the load commands
    Report = 1u << 4,  // identifiers reported after a download
    Query = 1u << 5,   // parameter values
    Status = 1u << 6,  // unsolicited status answers
};

inline constexpr std::uint32_t kAllReplies = 0x7F;

// How a negative parameter value is written into the value answer. The host's
// answer parser knows digits only, so the default sends the 32-bit pattern as
// an unsigned number; "minus" sends a '-' sign, which such a parser refuses.
enum class NegativeForm { Unsigned, Minus };

struct Faults {
    std::uint32_t silent = 0;     // Reply bits that are never sent
    bool cutAnswers = false;      // send each answer in random pieces
    double pieceGapMs = 20;       // most time between two pieces
    unsigned noiseMax = 0;        // up to this many noise bytes before each answer
    std::uint32_t seed = 1;       // makes the random pieces and noise repeatable
    double usbReenumerateMs = 0;  // >0: after ESC BEL L 0 the port is gone this long
};

struct ModelConfig {
    // One identifier per module type; an empty text means the type is absent.
    std::array<std::string, kModuleTypeCount> identifiers;
    // The three letters of each load command's ready answer (Bst unused).
    std::array<std::string, kModuleTypeCount> readyAnswers;
    std::map<std::int32_t, std::int32_t> parameters;
    // Per parameter code: an answer delay of its own instead of answerDelayMs
    // (a parameter the printer is slow to look up).
    std::map<std::int32_t, double> parameterDelays;
    // Parameter codes whose queries are never answered.
    std::set<std::int32_t> silentParameters;
    // After a download the printer reports its identifiers unchanged: a
    // printer that did not take the module it was sent.
    bool keepIdentifiers = false;
    double answerDelayMs = 50;
    // The acknowledgement of ESC BEL L 0 comes late, as from a USB printer that
    // restarts into its loader: after the host has closed and reopened its port.
    double usbAckDelayMs = 8000;
    // Quiet time after a download's last byte before the module counts as
    // programmed and the identifiers are reported. Longer than the host's pause
    // after the first page, so that pause never ends a download early.
    double reportQuietMs = 2500;
    // A download that stops short of its announced size is given up after this.
    double dataTimeoutMs = 15000;
    // An unfinished command is dropped after the line was quiet this long.
    double commandTimeoutMs = 1000;
    // Unsolicited status answers, 0 = none.
    double statusIntervalMs = 0;
    NegativeForm negativeForm = NegativeForm::Unsigned;
    Faults faults;
};

// Settings of the line rather than the printer.
struct LineConfig {
    unsigned baud = 0;            // 0: unthrottled
    std::uint64_t dropAfter = 0;  // drop the line after this many bytes, 0: never
};

struct SimConfig {
    ModelConfig model;
    LineConfig line;
};

// Longest identifier text: 40, or less where one identifier of every type
// at this length, with the separators and the final ';', would not stay
// within the host's 299-character buffer.
inline constexpr std::size_t kMaxIdentifierLength =
    std::min<std::size_t>(40, (299 - kModuleTypeCount) / kModuleTypeCount);

SimConfig DefaultSimConfig();

// Applies one setting. Returns "" or the reason why it was refused.
std::string ApplySetting(SimConfig& config, std::string_view key, std::string_view value);

// Applies every "key = value" line of a config text ('#' starts a comment).
// Returns "" or "line N: reason" for the first bad line.
std::string ApplyConfigText(SimConfig& config, std::string_view text);

// "" when `text` may serve as an identifier, else the reason why not.
std::string CheckIdentifier(std::string_view text);

// The keys and values ApplySetting knows, for --help and the README.
std::string_view ConfigKeysHelp();

}  // namespace qtl::sim
