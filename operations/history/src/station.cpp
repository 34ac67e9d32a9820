/*
 * Chooses between the station's shared store and the user's own, for writing and for listing, and
 * adds finished records to the one chosen. Writing prefers the station when this user may write
 * its folder, and turns to the user's store when the station's cannot be opened or fails to take
 * the record. Opening also lets the user's old history.jsonl join the store. The reasons for a
 * detour travel with the opened store and end up as warnings.
 */
#include "qtl/history/station.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qtl/state_dir.h"

namespace history {

namespace {

// The station folder is used when it is there and this user may write it.
bool StationWritable(const std::filesystem::path& folder) {
    // Making files in a folder takes both write and search permission. A missing folder fails the
    // check too, and access goes by the real user id, as UserName does.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Adds the user's old history.jsonl to `opened` once; a failure only becomes
// a note, since the store itself is fine.
void ImportOldHistory(OpenedStore& opened) {
    const std::filesystem::path state = qtl::StateDirPath();
    if (state.empty()) {
        return;
    }
    const std::filesystem::path old = state / kOldHistoryFileName;
    struct stat info {};
    // lstat does not follow a link, so a link counts as present even when it leads nowhere.
    // Without an old file there is no note.
    if (::lstat(old.c_str(), &info) != 0) {
        return;
    }
    if (!qtl::StateDirProblem().empty()) {
        return;  // a state folder that is not the user's is not read
    }
    const Result<ImportCount> count = opened.store.Import(old, UserName());
    if (!count) {
        opened.importNote = count.message();
    } else if (!count->alreadyImported) {
        // With 12 lines added and 2 unreadable the note says that 12 record(s) joined and 2
        // line(s) were left out. A file that joined earlier leaves no note.
        opened.importNote = std::to_string(count->imported) + " record(s) of " + old.string() +
                            " joined the history " + opened.store.file().string();
        if (count->unreadable > 0) {
            opened.importNote += "; " + std::to_string(count->unreadable) +
                                 " line(s) could not be read and were left out";
        }
    }
}

// Opens the store in the user's state folder. The options may still say shared after a try at the
// station, so that is set back first. Only the writing path makes a missing state folder.
Result<Store> OpenUserStore(StoreOptions options, bool toRead) {
    options.shared = false;
    if (toRead) {
        const std::filesystem::path folder = qtl::StateDirPath();
        if (folder.empty()) {
            return Problem{
                "there is no state folder: neither XDG_STATE_HOME nor HOME names a "
                "folder"};
        }
        if (std::string problem = qtl::StateDirProblem(); !problem.empty()) {
            return Problem{problem};
        }
        return Store::OpenToRead(folder, options);
    }
    std::error_code code;
    const std::filesystem::path folder = qtl::EnsureStateDir(code);
    // An empty path means failure. The reason from StateDirProblem comes first; the error code is
    // used only when that gives none.
    if (folder.empty()) {
        std::string problem = qtl::StateDirProblem();
        if (problem.empty()) {
            const std::filesystem::path wanted = qtl::StateDirPath();
            problem = "cannot create the state folder " +
                      (wanted.empty() ? std::string("(neither XDG_STATE_HOME nor HOME is set)")
                                      : wanted.string()) +
                      ": " + code.message();
        }
        return Problem{problem};
    }
    return Store::Open(folder, options);
}

}  // namespace

std::filesystem::path StationFolder() {
    const char* value = std::getenv(kStationFolderVariable);
    // Only an absolute path counts, since a relative one would depend on the working directory. An
    // unset, empty or relative value gives the default folder.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return kDefaultStationFolder;
}

Result<OpenedStore> OpenStoreToWrite(StoreOptions options) {
    const std::filesystem::path station = StationFolder();
    std::string stationProblem;
    if (StationWritable(station)) {
        options.shared = true;
        Result<Store> store = Store::Open(station, options);
        if (store) {
            OpenedStore opened{std::move(*store), {}, {}};
            ImportOldHistory(opened);
            return opened;
        }
        // Kept so that the user's store can be returned with the reason the station was passed
        // over. It stays empty when the station is missing or not writable, and then no warning
        // follows.
        stationProblem = store.message();
    }
    Result<Store> own = OpenUserStore(options, false);
    if (!own) {
        // When both stores fail, both reasons are told, the station's first.
        return Problem{stationProblem.empty() ? own.message()
                                              : stationProblem + "; and " + own.message()};
    }
    OpenedStore opened{std::move(*own), stationProblem, {}};
    ImportOldHistory(opened);
    return opened;
}

Result<OpenedStore> OpenStoreToList(StoreOptions options) {
    // An old history.jsonl still to join: the store it joins is opened as a
    // writer would open it (and made when missing).
    if (const std::filesystem::path state = qtl::StateDirPath(); !state.empty()) {
        struct stat old {};
        if (::lstat((state / kOldHistoryFileName).c_str(), &old) == 0) {
            // A failure here is not final: the steps below still try to open a store for reading.
            if (Result<OpenedStore> opened = OpenStoreToWrite(options)) {
                return opened;
            }
        }
    }
    const std::filesystem::path station = StationFolder();
    std::string stationProblem;
    struct stat info {};
    // Presence is enough here, unlike for writing: a station that this user may only read is
    // listed as well.
    if (::stat(station.c_str(), &info) == 0) {
        options.shared = true;
        Result<Store> store = Store::OpenToRead(station, options);
        if (store) {
            OpenedStore opened{std::move(*store), {}, {}};
            // The import adds records, so it is tried only where this user may write.
            if (StationWritable(station)) {
                ImportOldHistory(opened);
            }
            return opened;
        }
        // A station that has no store yet is not worth a word; a damaged one is.
        if (!store.message().starts_with(kNoStoreYet) && ::access(station.c_str(), R_OK) == 0) {
            // Falling back here would show the user's own records in place of the station's. A
            // folder that this user cannot read is passed over instead.
            return Problem{store.message()};
        }
    }
    Result<Store> own = OpenUserStore(options, true);
    if (!own) {
        return Problem{own.message()};
    }
    OpenedStore opened{std::move(*own), stationProblem, {}};
    ImportOldHistory(opened);
    return opened;
}

// Adds one record and returns the file of the store that took it. Text already in `warnings` is
// kept; each note is appended as a line of its own.
Result<std::filesystem::path> WriteRecord(const Record& record, const std::string& logSource,
                                          std::string& warnings) {
    Result<OpenedStore> opened = OpenStoreToWrite();
    if (!opened) {
        return Problem{opened.message()};
    }
    const auto note = [&warnings](const std::string& text) {
        if (!text.empty()) {
            warnings += text + ".\n";
        }
    };
    note(opened->importNote);
    Result<AddOutcome> added = opened->store.Add(record, logSource);
    if (!added && opened->store.shared()) {
        // The station's store failed: the user's own takes the record.
        const std::string stationProblem = added.message();
        // Opened directly, because OpenStoreToWrite would choose the station again.
        Result<Store> own = OpenUserStore({}, false);
        if (own) {
            // The log is copied afresh beside the user's store; the failed Add has taken its copy
            // out of the station's logs.
            added = own->Add(record, logSource);
            if (added) {
                note("the station's history could not take the record (" + stationProblem +
                     "); it went into " + own->file().string());
                note(added->logProblem.empty()
                         ? std::string()
                         : "the log of this run was not kept: " + added->logProblem);
                return own->file();
            }
        }
        // When the user's store fails as well, the station's reason is the one reported.
        return Problem{stationProblem};
    }
    if (!added) {
        return Problem{added.message()};
    }
    if (!opened->stationProblem.empty()) {
        note("the station's history cannot be used (" + opened->stationProblem +
             "); the record went into " + opened->store.file().string());
    }
    note(added->logProblem.empty() ? std::string()
                                   : "the log of this run was not kept: " + added->logProblem);
    return opened->store.file();
}

}  // namespace history
