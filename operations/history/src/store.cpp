/*
 * Keeps the records in an SQLite file that several processes may have open at once. Opening for
 * writing checks the folder and the file, makes the file when missing, and lets Prepare tell a
 * history store from a new or foreign file; a Store is handed out only after Prepare succeeds.
 * Adding puts the insert and the removal of the oldest records into one transaction, with the log
 * copied before it and old logs removed after it. Listing walks the records in start order.
 */
#include "qtl/history/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qtl/history/record_reader.h"
#include "qtl/unique_fd.h"
#include "statement.h"
#include "store_files.h"

namespace history {

namespace {

// "QTLH" in the file's header: a store of this tool, not any SQLite file.
constexpr std::int64_t kApplicationId = 0x51544C48;
// The schema text repeats this number as user_version and kApplicationId as 1364479048, so each
// pair must change together.
constexpr std::int64_t kSchemaVersion = 1;
// How long a statement waits for another connection's lock before it fails as busy: 15 seconds.
constexpr int kBusyTimeoutMs = 15000;

constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS records(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_ms INTEGER NOT NULL,
    user TEXT NOT NULL,
    printer TEXT NOT NULL,
    log TEXT,
    record TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS records_by_start ON records(started_ms, id);
CREATE INDEX IF NOT EXISTS records_by_user ON records(user, started_ms, id);
CREATE TABLE IF NOT EXISTS imports(
    user TEXT NOT NULL,
    source TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    imported INTEGER NOT NULL,
    unreadable INTEGER NOT NULL,
    PRIMARY KEY(user, source, device, inode));
PRAGMA application_id = 1364479048;
PRAGMA user_version = 1;
)";

// Gives the first column of the first row; a statement without a row is a problem. Prepare also
// uses it for a plain query.
Result<std::int64_t> PragmaNumber(sqlite3* db, const char* sql, const std::filesystem::path& file) {
    Statement statement(db, sql);
    if (statement.prepared() != SQLITE_OK) {
        return Problem{DatabaseProblem(db, statement.prepared(), file)};
    }
    const int step = statement.Step();
    if (step != SQLITE_ROW) {
        return Problem{DatabaseProblem(db, step, file)};
    }
    return statement.Integer(0);
}

// Makes the store's file with its mode whatever the umask, never through a
// link; a file already there is left alone.
Status MakeFile(const std::filesystem::path& file, bool shared) {
    // O_EXCL lets one of several processes make the file; the others get EEXIST and go on with it.
    // The new file is empty, which SQLite takes as a blank database.
    const qtl::UniqueFd fd(::open(
        file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode(shared)));
    if (fd.get() < 0) {
        if (errno == EEXIST) {
            return Done{};
        }
        return Problem{"cannot create the history store " + file.string() + ": " +
                       std::strerror(errno)};
    }
    if (::fchmod(fd.get(), FileMode(shared)) != 0) {
        return Problem{"cannot set the mode of " + file.string() + ": " + std::strerror(errno)};
    }
    return Done{};
}

Result<sqlite3*> OpenDatabase(const std::filesystem::path& file, bool readOnly) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is left out, so SQLite cannot make the file with a mode of its own
    // choosing. SQLITE_OPEN_NOMUTEX drops the connection's lock: two threads must not use one
    // Store at the same time.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. It holds the message, so the text
        // is taken before the handle is closed.
        std::string problem = DatabaseProblem(db, code, file);
        sqlite3_close_v2(db);
        return Problem{problem};
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

Status Exec(sqlite3* db, const char* sql, const std::filesystem::path& file) {
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return Problem{DatabaseProblem(db, code, file)};
    }
    return Done{};
}

}  // namespace

Result<Store> Store::Open(const std::filesystem::path& folder, StoreOptions options) {
    if (std::string problem = FolderProblem(folder, options.shared); !problem.empty()) {
        return Problem{problem};
    }
    const std::filesystem::path file = folder / kStoreFileName;
    if (std::string problem = FileProblem(file, options.shared); !problem.empty()) {
        return Problem{problem};
    }
    if (Status made = MakeFile(file, options.shared); !made) {
        return Problem{made.message()};
    }
    Result<sqlite3*> db = OpenDatabase(file, false);
    if (!db) {
        return Problem{db.message()};
    }
    // RemoveOldLogs finds log files through their records, so the log limit may not exceed the
    // record limit: with 50 records and 100 logs asked for, it becomes 50.
    options.keptLogs = std::min(options.keptLogs, options.keptRecords);
    // The store owns the handle from here on, so a failing Prepare closes it on return.
    Store store(folder, options, *db);
    if (Status prepared = store.Prepare(false); !prepared) {
        return Problem{prepared.message()};
    }
    return store;
}

Result<Store> Store::OpenToRead(const std::filesystem::path& folder, StoreOptions options) {
    const std::filesystem::path file = folder / kStoreFileName;
    struct stat info {};
    // A missing folder gives ENOENT as well and counts as no store yet. Other lstat failures go on
    // to the file check.
    if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) {
        return Problem{kNoStoreYet + file.string()};
    }
    if (std::string problem = FileProblem(file, options.shared); !problem.empty()) {
        return Problem{problem};
    }
    // A reader that may write opens the store as a writer does: a store in
    // write-ahead mode needs its shared-memory file.
    const bool readOnly = ::access(file.c_str(), W_OK) != 0;
    Result<sqlite3*> db = OpenDatabase(file, readOnly);
    if (!db) {
        return Problem{db.message()};
    }
    Store store(folder, options, *db);
    if (Status prepared = store.Prepare(readOnly); !prepared) {
        return Problem{prepared.message()};
    }
    return store;
}

// Settles what the opened file is. One that carries the application id needs just a version check
// and no write lock. One without it is either blank or foreign, and a writer decides which under
// the write lock.
Status Store::Prepare(bool readOnly) {
    sqlite3* db = db_.get();
    const std::filesystem::path name = file();
    const Result<std::int64_t> application = PragmaNumber(db, "PRAGMA application_id", name);
    if (!application) {
        return Problem{application.message()};
    }
    if (*application == kApplicationId) {
        const Result<std::int64_t> version = PragmaNumber(db, "PRAGMA user_version", name);
        if (!version) {
            return Problem{version.message()};
        }
        // A lower version passes; a higher one may have tables that this code does not know.
        if (*version > kSchemaVersion) {
            return Problem{"the history store " + name.string() +
                           " was made by a newer version of this tool: use that version"};
        }
        // The synchronous setting belongs to the connection, not to the file, so it is set at each
        // opening for writing.
        return readOnly ? Status(Done{}) : Exec(db, "PRAGMA synchronous = FULL", name);
    }
    // What the file holds, seen in one read: another writer may be making
    // the tables meanwhile.
    constexpr char kContent[] =
        "SELECT (SELECT application_id FROM pragma_application_id) * 4294967296 + "
        "(SELECT count(*) FROM sqlite_master)";
    const auto foreign = [&name]() -> Status {
        return Problem{"the history store " + name.string() +
                       " is an SQLite file of another program, not a history store: move it "
                       "aside; the next operation starts a new one"};
    };
    // The query packs the application id into the upper 32 bits and the number of schema entries
    // into the lower ones. A blank file gives 0, and a foreign file with no id and 3 tables gives
    // 3.
    const std::int64_t ours = kApplicationId * 4294967296;
    if (readOnly) {
        const Result<std::int64_t> content = PragmaNumber(db, kContent, name);
        if (!content) {
            return Problem{content.message()};
        }
        // A blank file, as MakeFile leaves it until the tables are made, counts as no store yet.
        return *content == 0 ? Status(Problem{kNoStoreYet + name.string()}) : foreign();
    }
    // A new store: the first of several writers to get here makes the tables.
    if (Status begun = Exec(db, "BEGIN IMMEDIATE", name); !begun) {
        return begun;
    }
    // Read under the write lock: a writer that had to wait finds the tables committed by the first
    // one and does not make them again.
    const Result<std::int64_t> content = PragmaNumber(db, kContent, name);
    const bool empty = content && *content == 0;
    if (!content || (empty && !Exec(db, kSchema, name))) {
        // The reason is taken before ROLLBACK, which replaces the connection's last error.
        const std::string problem =
            content ? DatabaseProblem(db, sqlite3_errcode(db), name) : content.message();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Problem{problem};
    }
    // Clearing the lower 32 bits leaves the id alone, so a store just made by another writer
    // matches whatever its number of entries, while the foreign 3 becomes 0 and is refused.
    if (!empty && (*content & ~std::int64_t{0xffffffff}) != ours) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return foreign();
    }
    if (Status committed = Exec(db, "COMMIT", name); !committed) {
        // A COMMIT that fails as busy leaves the transaction open, so it is ended here.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return committed;
    }
    // The writer that made the tables also switches the journal mode, and does so after COMMIT
    // because SQLite cannot enter write-ahead mode inside a transaction.
    if (!empty) {
        return Exec(db, "PRAGMA synchronous = FULL", name);
    }
    // Write-ahead logging lets a listing read while others write. A store that
    // cannot switch keeps its rollback journal, which is as safe.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return Exec(db, "PRAGMA synchronous = FULL", name);
}

// Overwrites the user, host and log that the caller's record holds. The log is copied before the
// transaction begins, so other writers do not wait for the copying. A log that cannot be kept is
// told in the outcome, and the record is added without it.
Result<AddOutcome> Store::Add(Record record, const std::string& logSource) {
    AddOutcome outcome;
    record.user = UserName();
    record.host = HostName();
    record.log.clear();
    std::string logName;
    if (!logSource.empty()) {
        Result<std::string> kept = KeepLog(logSource, record.startedMs, record.operation);
        if (kept) {
            logName = *kept;
            // The JSON names the log relative to the store's folder, while the log column holds
            // the bare file name that RemoveOldLogs looks up in logs/.
            record.log = std::string(kLogsFolderName) + "/" + logName;
        } else {
            outcome.logProblem = kept.message();
        }
    }
    sqlite3* db = db_.get();
    const std::filesystem::path name = file();
    const auto fail = [&](int code) -> Result<AddOutcome> {
        // The message is taken first, since ROLLBACK would replace it. After a failed BEGIN the
        // ROLLBACK has nothing to undo, and its result is ignored.
        std::string problem = DatabaseProblem(db, code, name);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!logName.empty()) {
            // No record names it: it would never be cleaned up.
            std::filesystem::path log = folder_ / kLogsFolderName / logName;
            ::unlink(log.c_str());
        }
        return Problem{problem};
    };
    // IMMEDIATE takes the write lock at once, so any wait for other writers happens here, before
    // the insert.
    if (const int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        code != SQLITE_OK) {
        return fail(code);
    }
    Statement insert(db,
                     "INSERT INTO records(started_ms, user, printer, log, record) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)");
    if (insert.prepared() != SQLITE_OK) {
        return fail(insert.prepared());
    }
    insert.Bind(1, record.startedMs);
    insert.Bind(2, std::string_view(record.user));
    insert.Bind(3, std::string_view(record.printer));
    if (logName.empty()) {
        // NULL and not empty text, because RemoveOldLogs picks the rows whose log is not NULL.
        insert.BindNull(4);
    } else {
        insert.Bind(4, std::string_view(logName));
    }
    const std::string json = RecordJson(record);
    insert.Bind(5, std::string_view(json));
    if (const int code = insert.Step(); code != SQLITE_DONE) {
        return fail(code);
    }
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    Statement prune(db, "DELETE FROM records WHERE id <= ?1");
    if (prune.prepared() != SQLITE_OK) {
        return fail(prune.prepared());
    }
    // With keptRecords 3 and the new id 10, ids up to 7 go and 8, 9 and 10 stay. Until the id
    // exceeds keptRecords the bound is zero or less and no row matches.
    prune.Bind(1, id - static_cast<std::int64_t>(options_.keptRecords));
    if (const int code = prune.Step(); code != SQLITE_DONE) {
        return fail(code);
    }
    if (const int code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); code != SQLITE_OK) {
        return fail(code);
    }
    if (!logName.empty()) {
        // Done after COMMIT because a removed file cannot be rolled back. It reports nothing, so
        // the record counts as added whatever happens here.
        RemoveOldLogs();
    }
    return outcome;
}

Status Store::List(const std::string& user,
                   const std::function<bool(const ListedRecord&)>& each) const {
    sqlite3* db = db_.get();
    // Records with the same start time come with the later added one first. The query stays open
    // while the callback runs, so in a store that kept its rollback journal a slow callback holds
    // up writers.
    Statement select(db, user.empty() ? "SELECT user, printer, record FROM records "
                                        "ORDER BY started_ms DESC, id DESC"
                                      : "SELECT user, printer, record FROM records WHERE user = ?1 "
                                        "ORDER BY started_ms DESC, id DESC");
    if (select.prepared() != SQLITE_OK) {
        return Problem{DatabaseProblem(db, select.prepared(), file())};
    }
    if (!user.empty()) {
        select.Bind(1, std::string_view(user));
    }
    for (;;) {
        const int code = select.Step();
        if (code == SQLITE_DONE) {
            return Done{};
        }
        // Records handed out before a failing step are not taken back, so the callback may have
        // seen part of the list.
        if (code != SQLITE_ROW) {
            return Problem{DatabaseProblem(db, code, file())};
        }
        // The query gives user, printer, record, but ListedRecord begins with the JSON, hence
        // columns 2, 0, 1.
        const ListedRecord listed{select.Text(2), select.Text(0), select.Text(1)};
        if (!each(listed)) {
            return Done{};
        }
    }
}

}  // namespace history
