// The identifier answer and how a download changes an identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/module_type.h"

namespace qtl::sim {

// ESC I D, the present identifiers in type order separated by one blank, ';'.
std::string IdentifierAnswer(const std::array<std::string, kModuleTypeCount>& identifiers);

// The identifier of a module loaded without a "$MOD$" line in its data, made
// up from its type and size: "$MOD$ LOADED 1000 MOD01000.MOD".
std::string MadeUpIdentifier(ModuleType type, std::uint64_t size);

// Watches a download's data for the first "$MOD$" line: the marker and the
// printable characters behind it, up to a ';', a control byte or the length
// limit of an identifier. Works on data that arrives in pieces.
class IdentifierScanner {
  public:
    void Feed(std::string_view data);
    // The identifier found, trailing blanks removed; "" when there is none
    // with text behind the marker.
    std::string Found() const;

  private:
    enum class State { Searching, Capturing, Done };
    State state_ = State::Searching;
    std::size_t matched_ = 0;  // bytes of the marker matched so far
    std::string captured_;
};

}  // namespace qtl::sim
