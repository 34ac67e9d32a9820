// The stores into the two shared variables; the status texts are in
// carrow_status_texts.h.
#pragma once

#include "carrow_api.h"
#include "carrow_status_texts.h"

namespace carrow {

void SetStatus(const char16_t* text);

}  // namespace carrow
