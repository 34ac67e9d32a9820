// One prepared SQLite statement, finalized when it goes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace history {

// Parameters are counted from 1 and columns from 0, as SQLite does. Before a statement is bound
// and run again it must be Reset, because SQLite refuses bindings on one that has been stepped.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    // A failed preparation leaves the pointer null, which sqlite3_finalize accepts.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_OK when the statement could be prepared.
    int prepared() const { return code_; }

    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void Bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Step.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindNull(int index) { sqlite3_bind_null(statement_, index); }

    // SQLITE_ROW, SQLITE_DONE or the failure.
    int Step() { return sqlite3_step(statement_); }
    // sqlite3_reset alone would keep the old bindings; clearing sets them to NULL.
    void Reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        // Asked after sqlite3_column_text, so it counts the UTF-8 bytes. NULL and empty text both
        // come out as an empty string; IsNull tells them apart.
        const int length = sqlite3_column_bytes(statement_, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(length));
    }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_ERROR;
};

}  // namespace history
