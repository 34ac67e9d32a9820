// Names the step of the printer dialogue that each byte the host writes
// belongs to (the load-mode command, the identifier query, the load command,
// page N of the data, a parameter query, the leave command...), so that a
// replay that finds a difference can say where in the dialogue it is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qtl/session_script.h"

namespace qtl::sim {

class DialogueMap {
  public:
    // From the host's writes of a recording, in order.
    explicit DialogueMap(const script::Script& script);

    // The step of the byte at `position` of the host's stream ("page 3 of the
    // MOD data" ...); "after the end of the recording" beyond it.
    std::string StepAt(std::size_t position) const;
    // Number of bytes the host wrote in the recording.
    std::size_t HostBytes() const { return hostBytes_; }

  private:
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string name;
    };
    std::vector<Span> spans_;
    std::size_t hostBytes_ = 0;
};

}  // namespace qtl::sim
