// Where the history lives: the station's store, shared by the members of
// group qtl, in $QTL_HISTORY_DIR (default /var/lib/qtl, which the package
// makes), or, where that cannot be written, the user's own store in the state
// folder ($XDG_STATE_HOME/qtl). The records of a user's old history.jsonl in
// the state folder join the store the first time it is opened for them.
#pragma once

#include <filesystem>
#include <string>

#include "qtl/history/store.h"

namespace history {

inline constexpr char kStationFolderVariable[] = "QTL_HISTORY_DIR";
inline constexpr char kDefaultStationFolder[] = "/var/lib/qtl";
inline constexpr char kOldHistoryFileName[] = "history.jsonl";

// $QTL_HISTORY_DIR when it is an absolute path, else /var/lib/qtl.
std::filesystem::path StationFolder();

// An open store and what the caller should tell about how it came to be.
struct OpenedStore {
    Store store;
    // Why the station's store was passed over for the user's; empty when it was not.
    std::string stationProblem;
    // What the import of an old history.jsonl said; empty when there was nothing to say.
    std::string importNote;
};

// The store to write: the station's when its folder exists and this user
// may write it, else the user's (its folder made when missing).
Result<OpenedStore> OpenStoreToWrite(StoreOptions options = {});
// The store to list: the station's when it exists and may be read, else the
// user's. The problem of a missing store starts with kNoStoreYet.
Result<OpenedStore> OpenStoreToList(StoreOptions options = {});

// Writes one record where OpenStoreToWrite says; gives where it went, or
// why it could not be written. `warnings` gets what else the user should know.
Result<std::filesystem::path> WriteRecord(const Record& record, const std::string& logSource,
                                          std::string& warnings);

}  // namespace history
