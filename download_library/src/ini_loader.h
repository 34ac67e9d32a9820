// The loader of the settings transfer: reads the printer's settings into a
// settings file, or writes a settings file into the printer.
#pragma once

#include "loader.h"

namespace carrow {

class CQTLINILoader : public CQTLLoader {};

}  // namespace carrow
