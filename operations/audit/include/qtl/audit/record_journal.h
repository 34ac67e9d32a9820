// A history record's operation as its journal entry: both front ends send
// each operation they record to the journal through this one mapping.
#pragma once

#include "qtl/audit/operation_journal.h"
#include "qtl/history/record.h"

namespace qtl::audit {

// Sends the record's operation to the journal (syslog where none runs);
// records of other operations than the four printer operations are left out.
void JournalOperation(const history::Record& record);

}  // namespace qtl::audit
