// Each printer operation's outcome also goes to the systemd journal (syslog
// where no journal runs), as the audit trail an administrator searches.
#pragma once

#include "history.h"

namespace carrow_cli {

void SendToJournal(const HistoryRecord& record);

}  // namespace carrow_cli
