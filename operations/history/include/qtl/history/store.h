// The history store: one SQLite file, history.sqlite, in a folder of its own
// (the station's, shared by a group, or a user's state folder), with the
// download library's log of each operation kept in logs/ beside it.
//
// Every record is added in one transaction, so concurrent writers (batch
// workers, both front ends, several technicians) never lose or mix one, and
// a write that fails (a full disk) leaves the store as it was. The store keeps
// the newest kKeptRecords records and the logs of the newest kKeptLogs.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "qtl/history/record.h"
#include "qtl/history/result.h"

namespace history {

inline constexpr std::size_t kKeptRecords = 200000;
inline constexpr std::size_t kKeptLogs = 100;
inline constexpr char kStoreFileName[] = "history.sqlite";
inline constexpr char kLogsFolderName[] = "logs";

struct StoreOptions {
    // A station store: its files are open to the folder's group (which the
    // folder's set-group-id bit hands on); a user's store is open to its owner only.
    bool shared = false;
    std::size_t keptRecords = kKeptRecords;
    std::size_t keptLogs = kKeptLogs;
};

// One record as the listing gives it.
struct ListedRecord {
    std::string json;  // the record's JSON object
    std::string user;
    std::string printer;
};

struct ImportCount {
    std::size_t imported = 0;
    std::size_t unreadable = 0;  // lines that are not a record, skipped
    bool alreadyImported = false;
};

struct AddOutcome {
    std::string logProblem;  // why the log was not kept; empty when it was (or there was none)
};

class Store {
  public:
    // Opens the store in `folder`, making its file when missing. The folder
    // and the file must be what they claim to be: no links, a user's store
    // owned by this user and closed to others, a station store not open to
    // every user.
    static Result<Store> Open(const std::filesystem::path& folder, StoreOptions options = {});
    // Opens an existing store for reading only; a missing file is a problem
    // whose message starts with kNoStoreYet.
    static Result<Store> OpenToRead(const std::filesystem::path& folder, StoreOptions options = {});

    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) noexcept = default;
    ~Store() = default;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / kStoreFileName; }
    bool shared() const { return options_.shared; }

    // Adds `record` with this process's user and host. When `logSource` is
    // given, the log is copied to logs/ first and named in the record.
    Result<AddOutcome> Add(Record record, const std::string& logSource = {});

    // Calls `each` with every record, newest first (by start time), those of
    // `user` alone when it is not empty, one at a time; stops early when
    // `each` returns false.
    Status List(const std::string& user,
                const std::function<bool(const ListedRecord&)>& each) const;

    // Adds the readable lines of an old history.jsonl once: a second call for
    // the same file of the same user adds nothing.
    Result<ImportCount> Import(const std::filesystem::path& jsonl, const std::string& user);

  private:
    struct CloseDatabase {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };

    Store(std::filesystem::path folder, StoreOptions options, sqlite3* db)
        : folder_(std::move(folder)), options_(options), db_(db) {}

    Status Prepare(bool readOnly);
    Result<std::string> KeepLog(const std::string& source, std::int64_t startedMs,
                                const std::string& operation);
    void RemoveOldLogs();

    std::filesystem::path folder_;
    StoreOptions options_;
    std::unique_ptr<sqlite3, CloseDatabase> db_;
};

inline constexpr char kNoStoreYet[] = "no history is recorded in ";

}  // namespace history
