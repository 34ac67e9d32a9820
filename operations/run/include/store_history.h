// The history of the operation layer's operations in the history store
// (qtlhistory): the station's, or the user's own where the station's cannot
// be written. What the front end should tell about a record that could not
// be kept is left in warnings().
#pragma once

#include <optional>
#include <string>

#include "printer_operation_run.h"
#include "qtl/history/record.h"
#include "qtl/spooler.h"

namespace qtlops {

// The module identifiers the printer reported (8-bit text, up to its first
// zero), one slot per module type keyed as the history keys them ("mod"),
// empty where the printer reported none.
history::Identifiers IdentifierSlots(std::string_view identifiers);

// The printer of `record`, with its port and device from the printer table;
// the table's entry, or none for a printer the table lacks.
std::optional<qtl::spooler::PrinterRecord> RecordPrinter(history::Record& record,
                                                         const std::u16string& printer);

// The file an operation sent or wrote in `record`, with its size and SHA-256
// when it can be read (a file that cannot be read is named without them).
void RecordFile(history::Record& record, const std::string& path);

struct KeptRecord {
    bool recorded = false;
    // What went wrong, a line each (the last one why the record was not
    // kept, when it was not); empty when all went well.
    std::string warnings;
};

// Keeps `record` in the history, with the download library's log
// `logSource` beside it (empty: none), and writes it to the journal: how
// every front end ends an operation's record. The store names the user.
KeptRecord KeepRecord(history::Record& record, const std::string& logSource);

class StoreHistory : public OperationHistory {
  public:
    // `logSource`: the download library's log of the run (Carrow.log), kept
    // beside the store; empty for none.
    explicit StoreHistory(std::string logSource = {}) : logSource_(std::move(logSource)) {}

    void Record(const OperationRequest& request, const OperationOutcome& outcome) override;

    // Why the last record was not kept, or what else went wrong; empty when
    // all went well.
    const std::string& warnings() const { return warnings_; }

  private:
    std::string logSource_;
    std::string warnings_;
};

}  // namespace qtlops
