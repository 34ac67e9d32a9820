// The resume record of a queue hold: which server, which process, which
// queues it paused. One file per process in the state folder, written before
// a queue is paused and removed once every queue in it is resumed.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace qtl::cups {

struct HoldRecord {
    std::string path;
    std::string server;
    pid_t pid = 0;
    std::string processStart;  // the process's start time, against reused ids
    std::vector<std::string> queues;
};

// The record file of this process; empty when the state folder cannot be made.
std::string OwnRecordPath();
// Writes the record whole (a new file put in place of the old one).
bool WriteRecord(const HoldRecord& record);
void RemoveRecord(const std::string& path);
// Every record in the state folder (unreadable ones are left out).
std::vector<HoldRecord> ReadRecords();
// This process's start time as the record keeps it.
std::string OwnProcessStart();
// Whether the process that wrote the record still runs.
bool WriterAlive(const HoldRecord& record);

}  // namespace qtl::cups
