// The log of the loaded library: created (and "Carrow.log" emptied) when the
// library is loaded, closed when it is unloaded.
#include "log_file.h"

namespace {

carrow::CLogFile g_logFile;

}  // namespace
