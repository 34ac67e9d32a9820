// The history of the printer operations: one JSON object per line in
// history.jsonl in the per-user state folder, and the download library's log
// of each operation kept as logs/<time>-<operation>.log beside it (the newest
// kKeptLogs). Lines of concurrent carrow processes never mix: each line is
// appended with one write to a file opened for appending, under an exclusive
// lock of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_status.h"
#include "module_identifiers.h"
#include "qtl/win_types.h"
#include "sha256.h"

namespace carrow_cli {

inline constexpr std::size_t kKeptLogs = 100;
inline constexpr char kHistoryFileName[] = "history.jsonl";
inline constexpr char kLogsFolderName[] = "logs";

// One operation as the history keeps it.
struct HistoryRecord {
    std::string operation;  // "version", "download", "settings read", "settings write"
    std::string printer;
    std::string port;
    std::string device;
    // The file sent (download, settings write) or written (settings read).
    std::string filePath;
    std::optional<FileDigest> file;
    // A download's signature: the verdict's text, the signer's fingerprint
    // (empty unless good) and whether a bad one was overridden (--force).
    std::string signature;
    std::string signer;
    bool signatureForced = false;
    std::string reference;  // the settings' reference file
    std::optional<ModuleIdentifiers> identifiersBefore;
    std::optional<ModuleIdentifiers> identifiersAfter;
    std::optional<std::string> verdict;
    std::optional<DWORD> result;  // the library's result code, when it was called
    int exitStatus = 0;
    std::string error;            // why the command failed, when it did
    std::int64_t startedMs = 0;   // wall clock, milliseconds since 1970
    std::int64_t finishedMs = 0;  // wall clock
    std::int64_t elapsedMs = 0;   // real milliseconds
    double timeScale = 1;         // QTL_TIME_SCALE in force
    std::string user;
    std::string host;
    std::string log;  // the kept log, relative to the state folder; empty when none
};

// The record as one line of JSON (without the line end).
std::string HistoryLine(const HistoryRecord& record);

// "2024-03-05T14:07:09Z" (whole seconds) from milliseconds since 1970.
std::string UtcTimeOfMs(std::int64_t milliseconds);
// Wall clock now, in milliseconds since 1970.
std::int64_t WallClockMs();
// The user's login name (or uid) and the host's name.
std::string UserName();
std::string HostName();

class HistoryStore {
  public:
    explicit HistoryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The store in the state folder, created when missing.
    static Expected<HistoryStore> Open();
    // The store in the state folder without creating anything (for reading).
    static Expected<HistoryStore> Existing();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path HistoryFile() const { return folder_ / kHistoryFileName; }

    // Appends `line` and a line end as one write under an exclusive lock.
    Status Append(std::string_view line) const;
    // Copies the log at `source` to logs/<time>-<operation>.log and removes
    // the oldest kept logs beyond kKeptLogs; the kept log's path relative to
    // the folder.
    Expected<std::string> KeepLog(const std::string& source, std::int64_t startedMs,
                                  std::string_view operation) const;
    // The lines of the history file in file order (oldest first); a missing
    // file has none.
    Expected<std::vector<std::string>> ReadLines() const;

  private:
    std::filesystem::path folder_;
};

}  // namespace carrow_cli
