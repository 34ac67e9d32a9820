// qtl-printer-sim --replay FILE: plays the printer's side of a recording on
// the pseudo-terminal instead of the printer model. It waits for the bytes
// the host wrote in the recording, answers with the recorded bytes after the
// recorded delays (scaled by QTL_TIME_SCALE against the recording's own time
// scale), and at the first byte that differs stops and says where: the
// position, the expected and the received bytes and the dialogue step.
#pragma once

#include "program/options.h"

namespace qtl::sim {

// 0: the host wrote the whole recording and nothing else before the stop
// signal; 1: it differed, stopped short, or the file cannot be replayed.
int RunReplay(const ProgramOptions& options);

}  // namespace qtl::sim
