// A store file that is damaged, of another program, or not what it claims
// to be is reported with a reason, never used and never a crash.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "qtl/testing/file_text.h"
#include "store_fixture.h"

namespace history {
namespace {

using StoreFilesTest = StoreFolder;

// Each case puts a foreign file where the store would be, then tries both ways of opening. Both
// must fail, and the bytes must be the same afterwards, so a refused file is not changed on the
// way.
TEST_F(StoreFilesTest, ForeignOrDamagedFilesAreReported) {
    const std::filesystem::path file = folder_ / kStoreFileName;
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& file);
        const char* reason;
    };
    const Case cases[] = {
        {"text", [](const std::filesystem::path& f) { std::ofstream(f) << "not a database\n"; },
         "damaged or is not a history store"},
        {"another program's SQLite file",
         [](const std::filesystem::path& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             // This is a sound database that SQLite opens without complaint, so the refusal has to
             // come from the store looking at what the file holds.
             sqlite3_exec(db, "CREATE TABLE photos(name TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "another program"},
    };
    for (const Case& c : cases) {
        // The file of the case before has to go first, or the second case would open the text file
        // as its database.
        std::filesystem::remove(file);
        c.make(file);
        const std::string before = qtl::testing::ReadFileText(file.string());
        const Result<Store> store = Store::Open(folder_);
        ASSERT_FALSE(store) << c.name;
        EXPECT_NE(store.message().find(c.reason), std::string::npos) << store.message();
        const Result<Store> read = Store::OpenToRead(folder_);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(qtl::testing::ReadFileText(file.string()), before) << c.name << " is untouched";
    }
}

TEST_F(StoreFilesTest, ADamagedStoreFailsTheListingWithAReason) {
    {
        // The store lives only inside this block, so it is closed before its file is overwritten
        // below.
        Result<Store> store = Store::Open(folder_);
        ASSERT_TRUE(store) << store.message();
        // The records carry 400 * 500 = 200000 bytes of error text, so that the file grows well
        // past its first 4096 bytes and the listing has pages to stumble on.
        for (int i = 0; i < 400; ++i) {
            Record record = Sample("p" + std::to_string(i), i);
            record.error = std::string(500, 'e');
            ASSERT_TRUE(store->Add(record));
        }
    }
    // Garbage over every page but the first (the header stays valid).
    const std::filesystem::path file = folder_ / kStoreFileName;
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(4096);
        // The garbage is exactly as long as what follows the first 4096 bytes, so the file keeps
        // its size and the damage is in the content alone.
        const std::string garbage(std::filesystem::file_size(file) - 4096, '\xa5');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    std::string problem;
    Result<Store> store = Store::OpenToRead(folder_);
    // The damage may show on opening or only when rows are read. Either is accepted, as long as
    // the message says that the store is damaged.
    if (!store) {
        problem = store.message();
    } else {
        const Status listed = store->List({}, [](const ListedRecord&) { return true; });
        ASSERT_FALSE(listed);
        problem = listed.message();
    }
    EXPECT_NE(problem.find("damaged"), std::string::npos) << problem;
}

TEST_F(StoreFilesTest, AStoreThatIsNotWhatItClaimsIsRefused) {
    const std::filesystem::path victim = folder_ / "victim";
    // The links below lead to this file. Its text is compared after each attempt, to show that
    // opening a store did not write through a link.
    std::ofstream(victim) << "of value";
    const std::filesystem::path file = folder_ / kStoreFileName;
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& folder, const std::filesystem::path& victim);
        const char* reason;
    };
    const Case cases[] = {
        {"a link to another file",
         [](const std::filesystem::path& folder, const std::filesystem::path& v) {
             std::filesystem::create_symlink(v, folder / kStoreFileName);
         },
         "symbolic link"},
        {"a hard link to another file",
         [](const std::filesystem::path& folder, const std::filesystem::path& v) {
             // Through a hard link the store's name is a regular file of the same owner, with
             // nothing in its type to tell it apart. Its link count of 2 is what FileProblem goes
             // by.
             std::filesystem::create_hard_link(v, folder / kStoreFileName);
         },
         "other names"},
        {"a file others may write",
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             // SQLite takes an empty file for a new database, so the content gives no ground for
             // refusal and the mode has to. The mode is set by a separate chmod because the umask
             // could clear write bits at creation.
             std::ofstream(folder / kStoreFileName) << "";
             ::chmod((folder / kStoreFileName).c_str(), 0666);
         },
         "other users"},
    };
    for (const Case& c : cases) {
        // This removes the link itself and not what it points to, so the victim is still there for
        // the next case.
        std::filesystem::remove(file);
        c.make(folder_, victim);
        const Result<Store> store = Store::Open(folder_);
        ASSERT_FALSE(store) << c.name;
        EXPECT_NE(store.message().find(c.reason), std::string::npos) << store.message();
        EXPECT_EQ(qtl::testing::ReadFileText(victim.string()), "of value") << c.name;
    }
}

TEST_F(StoreFilesTest, FoldersThatOthersControlAreRefused) {
    const std::filesystem::path open = folder_ / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const std::filesystem::path link = folder_ / "link";
    // The link leads to the test's own private folder, which would be accepted under its real
    // path; only the link is a reason to refuse it.
    std::filesystem::create_symlink(folder_, link);
    StoreOptions shared;
    shared.shared = true;
    EXPECT_FALSE(Store::Open(open)) << "a user's store no one else may write";
    // 0777 lets every user write, which ModeProblem refuses for a shared store as well, though it
    // allows writing by the group.
    EXPECT_FALSE(Store::Open(open, shared)) << "a station's store not every user's";
    EXPECT_FALSE(Store::Open(link));
    // The refusals must come before anything is created, so no store file may be left in the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(open / kStoreFileName));
    // Giving a folder to another user needs root, so this part runs only there. The new folder has
    // no odd type, so the owner test is what must answer, with its own message.
    if (::geteuid() == 0) {
        const std::filesystem::path other = folder_ / "other";
        std::filesystem::create_directory(other);
        ASSERT_EQ(::chown(other.c_str(), 61702, 61702), 0);
        const Result<Store> store = Store::Open(other);
        ASSERT_FALSE(store);
        EXPECT_NE(store.message().find("not to you"), std::string::npos) << store.message();
    }
    // A station's folder is the group's: a group-writable one is fine, and
    // the store's file is the group's to write.
    const std::filesystem::path station = folder_ / "station";
    std::filesystem::create_directory(station);
    ::chmod(station.c_str(), 02770);
    // The same kind of folder would be refused without the shared option, because its group may
    // write to it.
    ASSERT_TRUE(Store::Open(station, shared));
    struct stat info {};
    ASSERT_EQ(::stat((station / kStoreFileName).c_str(), &info), 0);
    // The mask leaves out the file type bits. 0660 is what FileMode gives for a shared store, so
    // this also shows that the umask did not narrow it.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

}  // namespace
}  // namespace history
