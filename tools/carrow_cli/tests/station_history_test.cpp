// One station, two technicians: each one's operations go into the station's
// history, each record naming its user, and both show in carrow history;
// --mine shows one's own. Needs root (to act as a second, throw-away user in
// the station's group); skipped otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Numeric ids are enough here, since chown and setpriv both take bare numbers. The tests make no
// account for this one and expect its records to name the user "61706".
constexpr uid_t kSecondUser = 61706;
constexpr gid_t kStationGroup = 61707;

// The status stays -1 when the pipes could not be made. Otherwise it is the exit code, or 128 plus
// the signal number for a run that a signal ended.
struct CarrowRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads to the end of the pipe and closes it. The end comes only when no process holds the write
// end any more, so the caller must close its own copy first.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Runs carrow in `work` with `env`; as the second user when `asSecond`.
CarrowRun Carrow(bool asSecond, const std::string& work, const std::vector<std::string>& env,
                 const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (asSecond) {
        // setpriv takes on the ids and then executes carrow in the same process, so the pid and
        // the exit status below are carrow's. The station's group is the one supplementary group,
        // and through it this user gets into the station's folder.
        words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kSecondUser),
                 "--regid=" + std::to_string(kSecondUser),
                 "--groups=" + std::to_string(kStationGroup)};
    }
    words.emplace_back(CARROW_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (::chdir(work.c_str()) != 0) {
            ::_exit(127);
        }
        // The pointers lead into the strings of `words`, which must stay unchanged until execve;
        // the list ends with a null pointer.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // The child gets just these entries and PATH, so nothing set in the tester's own
        // environment can change the result.
        std::vector<std::string> environment = env;
        environment.emplace_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    CarrowRun run;
    // The error output is small: read it after the standard output.
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    // Both pipes are drained before the wait, because a child blocked on a full pipe would never
    // exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // For example, exit code 1 gives 1, and a run ended by signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Builds a throw-away station for each test: one shared history folder and registry file, and a
// private home for each of the two users. The first user is root, as whom the test itself runs.
class StationHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as a second user of the station; run as root";
        }
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "needs setpriv (util-linux) to run carrow as another user";
        }
        // mkdtemp writes the final name into this array, so it cannot be a string literal. It
        // makes the folder with mode 0700, and the 0755 below lets the second user pass through
        // it.
        char base[] = "/tmp/carrow-station-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        base_ = base;
        ASSERT_EQ(::chmod(base, 0755), 0);
        // The station's folder as the package makes it: the group's, set-group-id.
        station_ = base_ + "/station";
        ASSERT_EQ(::mkdir(station_.c_str(), 0700), 0);
        ASSERT_EQ(::chown(station_.c_str(), 0, kStationGroup), 0);
        // The set-group-id bit gives new files the folder's group instead of their maker's, so a
        // store that root creates still belongs to the station's group. chmod sets the mode
        // exactly, whereas mkdir's is cut by the umask.
        ASSERT_EQ(::chmod(station_.c_str(), 02770), 0);
        for (const char* user : {"first", "second"}) {
            const std::string home = base_ + "/" + user;
            ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
            ASSERT_EQ(::mkdir((home + "/work").c_str(), 0700), 0);
            // Root made both folders, so the second user must be given each of them to be able to
            // write there.
            if (std::string(user) == "second") {
                ASSERT_EQ(::chown(home.c_str(), kSecondUser, kSecondUser), 0);
                ASSERT_EQ(::chown((home + "/work").c_str(), kSecondUser, kSecondUser), 0);
            }
        }
        registry_ = base_ + "/registry.reg";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any run reads it.
        std::ofstream(registry_)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers]\r\n"
               "\"Default\"=\"Talvik Line 1\"\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
               "Talvik Line 1]\r\n"
               "\"Port\"=\"COM1:\"\r\n\"Device\"=\"/dev/null\"\r\n";
        ASSERT_EQ(::chmod(registry_.c_str(), 0644), 0);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no folder was made and the path is still
        // empty.
        if (!base_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(base_, ignored);
        }
    }

    // Both users share the registry and the history folder; the state, home and runtime folders
    // are each user's own.
    CarrowRun As(bool second, const std::vector<std::string>& args) {
        const std::string home = base_ + (second ? "/second" : "/first");
        return Carrow(second, home + "/work",
                      {"QTL_REGISTRY=" + registry_, "QTL_HISTORY_DIR=" + station_,
                       "XDG_STATE_HOME=" + home + "/state", "HOME=" + home,
                       "QTL_RUNTIME_DIR=" + home + "/run", "QTL_TIME_SCALE=0.02"},
                      args);
    }

    static std::vector<nlohmann::json> Operations(const CarrowRun& run) {
        // With exceptions off, text that is not JSON gives a discarded value, which fails the
        // object check below and shows both outputs.
        const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_TRUE(json.is_object()) << run.out << run.err;
        if (!json.is_object() || !json["operations"].is_array()) {
            return {};
        }
        return json["operations"].get<std::vector<nlohmann::json>>();
    }

    std::string base_;
    std::string station_;
    std::string registry_;
};

// Root runs first and the second user after, so the second record has to go into a store that
// another user made.
TEST_F(StationHistory, BothUsersRecordsShowEachNamingItsUser) {
    // A download of a file that is not there: refused before the printer is
    // reached, and recorded all the same.
    const CarrowRun first = As(false, {"download", "missing-first.MOD"});
    EXPECT_EQ(first.status, 1) << first.err;
    const CarrowRun second = As(true, {"download", "missing-second.MOD"});
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err.find("not recorded"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("warning"), std::string::npos) << second.err;

    // The listing must be the same whoever asks, with the later download at index 0.
    for (const bool asSecond : {false, true}) {
        const CarrowRun listed = As(asSecond, {"history", "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::vector<nlohmann::json> records = Operations(listed);
        ASSERT_EQ(records.size(), 2u) << listed.out;
        EXPECT_EQ(records[0]["user"], std::to_string(kSecondUser)) << "newest first";
        EXPECT_EQ(records[0]["file"]["path"], "missing-second.MOD");
        EXPECT_EQ(records[1]["user"], "root");
        EXPECT_EQ(records[1]["file"]["path"], "missing-first.MOD");
    }
    const CarrowRun mine = As(true, {"history", "--mine", "--json"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    const std::vector<nlohmann::json> own = Operations(mine);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]["user"], std::to_string(kSecondUser));
    // The text listing names the user too.
    const CarrowRun text = As(false, {"history"});
    EXPECT_NE(text.out.find("by root"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("by " + std::to_string(kSecondUser)), std::string::npos) << text.out;

    // The store is the station group's file, for whoever made it.
    struct stat info {};
    // Root's run came first, yet the group must be the station's and the mode 0660: both users can
    // write, and others have no access.
    ASSERT_EQ(::stat((station_ + "/history.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kStationGroup);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// With the folder at 0755 the second user can enter and read it but not create files, so the
// record must go to that user's own state folder, without a complaint.
TEST_F(StationHistory, AStationThatCannotBeWrittenLeavesTheRecordWithTheUser) {
    ASSERT_EQ(::chmod(station_.c_str(), 0755), 0);  // no longer the group's to write
    const CarrowRun second = As(true, {"download", "missing.MOD"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err.find("not recorded"), std::string::npos) << second.err;
    const CarrowRun listed = As(true, {"history", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<nlohmann::json> records = Operations(listed);
    // The same user's history must find the record there, so reading has to follow the fallback as
    // well as writing.
    ASSERT_EQ(records.size(), 1u) << listed.out;
    EXPECT_EQ(records[0]["user"], std::to_string(kSecondUser));
    // This path lies under the XDG_STATE_HOME that As() sets for the second user.
    EXPECT_TRUE(std::filesystem::exists(base_ + "/second/state/qtl/history.sqlite"));
}

}  // namespace
