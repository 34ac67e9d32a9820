// The records a front end lists: the store to list (the station's, else the
// user's) with the file it lists or, when there is none yet, would list, and
// its readable records that a filter lets through, newest first.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "qtl/history/station.h"
#include "qtl/history/store.h"

namespace history {

struct StoreToList {
    Result<OpenedStore> opened;
    bool nothingYet = false;  // no store is there yet: nothing was recorded
    std::string file;         // the store's file, or where it would be; empty on a problem
};

StoreToList OpenListing(StoreOptions options = {});

struct ListingFilter {
    std::string user;                    // empty: every user's records
    std::optional<std::string> printer;  // letter case does not matter
};

// Calls `each` with every readable record that `filter` lets through, as the
// store lists it and as its JSON object, newest first; stops early when
// `each` returns false. A record that cannot be read is counted in
// `unreadable` and left out.
Status ListReadable(
    const Store& store, const ListingFilter& filter,
    const std::function<bool(const ListedRecord&, const nlohmann::ordered_json&)>& each,
    std::int64_t& unreadable);

}  // namespace history
