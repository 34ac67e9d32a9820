// The records of an old history.jsonl (one JSON object a line), added once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "qtl/history/jsonl_lines.h"
#include "qtl/history/record_reader.h"
#include "qtl/history/store.h"
#include "qtl/unique_fd.h"
#include "statement.h"
#include "store_files.h"

namespace history {

Result<ImportCount> Store::Import(const std::filesystem::path& jsonl, const std::string& user) {
    ImportCount count;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting for
    // a writer if the path is a FIFO. The kind is then checked on the open descriptor, so the file
    // checked is the file read.
    const qtl::UniqueFd fd(::open(jsonl.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        return Problem{"cannot read the old history " + jsonl.string() + ": " +
                       std::strerror(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return Problem{"the old history " + jsonl.string() + " is not a regular file"};
    }
    sqlite3* db = db_.get();
    const std::filesystem::path name = file();
    const auto fail = [&](int code) -> Result<ImportCount> {
        // The message is built before the ROLLBACK, which would replace the connection's error
        // text. If BEGIN itself failed, there is nothing to roll back and the result of that call
        // is ignored.
        std::string problem = DatabaseProblem(db, code, name);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Problem{problem};
    };
    // One transaction: the lines and the note that they were imported land
    // together, so two processes never import the same file twice.
    if (const int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        code != SQLITE_OK) {
        return fail(code);
    }
    // A file counts as imported only if user, path, device and inode all match. The same path with
    // a new inode, or the same file under another user, is read again.
    Statement seen(db,
                   "SELECT 1 FROM imports WHERE user = ?1 AND source = ?2 AND device = ?3 AND "
                   "inode = ?4");
    Statement note(db,
                   "INSERT INTO imports(user, source, device, inode, imported, unreadable) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement insert(db,
                     "INSERT INTO records(started_ms, user, printer, log, record) "
                     "VALUES(?1, ?2, ?3, NULL, ?4)");
    for (Statement* statement : {&seen, &note, &insert}) {
        if (statement->prepared() != SQLITE_OK) {
            return fail(statement->prepared());
        }
    }
    const std::string source = jsonl.string();
    seen.Bind(1, std::string_view(user));
    seen.Bind(2, std::string_view(source));
    seen.Bind(3, static_cast<std::int64_t>(info.st_dev));
    seen.Bind(4, static_cast<std::int64_t>(info.st_ino));
    const int found = seen.Step();
    if (found == SQLITE_ROW) {
        // Nothing was written yet, but the transaction must still end, or the connection would
        // keep its write lock.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        count.alreadyImported = true;
        return count;
    }
    if (found != SQLITE_DONE) {
        return fail(found);
    }
    int failed = SQLITE_OK;
    const bool read = ForEachLine(fd.get(), kMaxRecordBytes, [&](std::string_view line) {
        // Empty lines are passed over before the reader sees them, so they count neither as
        // imported nor as unreadable.
        if (line.empty()) {
            return true;
        }
        // An overlong line comes cut to one byte past the bound: not a record.
        const std::optional<nlohmann::ordered_json> record = ReadRecord(line);
        if (!record) {
            ++count.unreadable;
            return true;
        }
        const std::optional<std::int64_t> started = MsOfUtcTime(TextMember(*record, "started"));
        std::string owner = TextMember(*record, "user");
        // The record's own user wins; the user given to Import only fills in where the line names
        // none.
        if (owner.empty()) {
            owner = user;
        }
        // A record whose start time cannot be read is kept, with 0 as its start.
        insert.Bind(1, started.value_or(0));
        insert.Bind(2, std::string_view(owner));
        insert.Bind(3, std::string_view(TextMember(*record, "printer")));
        // Bytes that are not valid UTF-8 are replaced, because the default handler of dump would
        // throw in the middle of the transaction.
        const std::string json =
            record->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        insert.Bind(4, std::string_view(json));
        const int code = insert.Step();
        // The statement is reset after each row so that it can be bound and run for the next line;
        // its result was saved first.
        insert.Reset();
        if (code != SQLITE_DONE) {
            failed = code;
            return false;
        }
        ++count.imported;
        return true;
    });
    // The callback stops the reading when an insert fails, so this is looked at before read: the
    // SQLite error is then reported, not a reading error.
    if (failed != SQLITE_OK) {
        return fail(failed);
    }
    if (!read) {
        // errno is turned into text first, as the ROLLBACK may change it.
        const std::string reason = std::strerror(errno);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Problem{"cannot read the old history " + source + ": " + reason};
    }
    // The note holds the final counts, so it can only be written after the last line. A failure
    // before the COMMIT takes it back along with the records, and the import can be tried again.
    note.Bind(1, std::string_view(user));
    note.Bind(2, std::string_view(source));
    note.Bind(3, static_cast<std::int64_t>(info.st_dev));
    note.Bind(4, static_cast<std::int64_t>(info.st_ino));
    note.Bind(5, static_cast<std::int64_t>(count.imported));
    note.Bind(6, static_cast<std::int64_t>(count.unreadable));
    if (const int code = note.Step(); code != SQLITE_DONE) {
        return fail(code);
    }
    // Beyond the bound, the oldest go as they would have gone one by one.
    Statement prune(db, "DELETE FROM records WHERE id <= (SELECT max(id) FROM records) - ?1");
    if (prune.prepared() != SQLITE_OK) {
        return fail(prune.prepared());
    }
    // With a highest id of 1200 and 1000 kept records, ids up to 200 go. On an empty table max(id)
    // is NULL, the comparison is never true and nothing is deleted. The imported count still
    // includes lines that are removed here.
    prune.Bind(1, static_cast<std::int64_t>(options_.keptRecords));
    if (const int code = prune.Step(); code != SQLITE_DONE) {
        return fail(code);
    }
    if (const int code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); code != SQLITE_OK) {
        return fail(code);
    }
    return count;
}

}  // namespace history
