// The listing a front end shows: the records of one printer whatever the
// letter case, a damaged record counted and left out, an early stop, and a
// store not made yet named by the file it would have.
#include "qtl/history/listing.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <vector>

#include "store_fixture.h"

namespace history {
namespace {

using Listing = StoreFolder;

// A row whose record is not a JSON object, as another writer could leave it.
void AddDamagedRow(const std::filesystem::path& file, const std::string& printer) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "INSERT INTO records(started_ms, user, printer, log, record) VALUES (5, 'x', '" + printer +
        "', NULL, '[not a record')";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(Listing, OnePrintersReadableRecordsNewestFirst) {
    Result<Store> store = Store::Open(folder_);
    ASSERT_TRUE(store) << store.message();
    ASSERT_TRUE(store->Add(Sample("Talvik A", 1)));
    ASSERT_TRUE(store->Add(Sample("Talvik B", 2)));
    ASSERT_TRUE(store->Add(Sample("TALVIK a", 3)));
    AddDamagedRow(store->file(), "Talvik A");
    AddDamagedRow(store->file(), "Talvik B");

    const auto list = [&](const ListingFilter& filter, std::size_t stopAfter,
                          std::int64_t& unreadable) {
        std::vector<std::string> printers;
        const Status listed = ListReadable(
            *store, filter,
            [&](const ListedRecord& listedRecord, const nlohmann::ordered_json& record) {
                EXPECT_EQ(TextMember(record, "printer"), listedRecord.printer);
                printers.push_back(listedRecord.printer);
                return printers.size() < stopAfter;
            },
            unreadable);
        EXPECT_TRUE(listed) << listed.message();
        return printers;
    };
    std::int64_t unreadable = 0;
    EXPECT_EQ(list({{}, "talvik a"}, 10, unreadable),
              (std::vector<std::string>{"TALVIK a", "Talvik A"}));
    EXPECT_EQ(unreadable, 1);  // the damaged row of the other printer is not looked at
    unreadable = 0;
    EXPECT_EQ(list({}, 10, unreadable).size(), 3u);
    EXPECT_EQ(unreadable, 2);
    unreadable = 0;
    EXPECT_EQ(list({"nobody-of-this-name", std::nullopt}, 10, unreadable).size(), 0u);
    unreadable = 0;
    EXPECT_EQ(list({}, 1, unreadable), std::vector<std::string>{"TALVIK a"});
}

TEST_F(Listing, NoStoreYetNamesTheFileItWouldHave) {
    const char* before = std::getenv(kStationFolderVariable);
    const std::string kept = before != nullptr ? before : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string keptState = state != nullptr ? state : "";
    ::setenv(kStationFolderVariable, (folder_ / "station").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    const StoreToList listing = OpenListing();
    before != nullptr ? ::setenv(kStationFolderVariable, kept.c_str(), 1)
                      : ::unsetenv(kStationFolderVariable);
    state != nullptr ? ::setenv("XDG_STATE_HOME", keptState.c_str(), 1)
                     : ::unsetenv("XDG_STATE_HOME");
    EXPECT_FALSE(listing.opened);
    EXPECT_TRUE(listing.nothingYet);
    EXPECT_NE(listing.file.find((folder_ / "state").string()), std::string::npos) << listing.file;
}

}  // namespace
}  // namespace history
