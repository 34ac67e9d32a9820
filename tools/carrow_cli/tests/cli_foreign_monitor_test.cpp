// Another local user must not be able to stand in for the port monitor:
// carrow, run as one throw-away user, meets a runtime folder or a listening
// socket made by a second throw-away user, refuses it with a message naming
// the folder and its owner, and sends nothing. Needs root (to take on the two
// users); skipped otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Bare numbers are enough, as chown, setresuid and setpriv need no account behind them;
// kIntruder's value is also spelled out in the messages the test expects.
constexpr uid_t kVictim = 61702;
constexpr uid_t kIntruder = 61703;

// A listening socket run by the intruder; counts the bytes it receives.
class IntruderSocket {
  public:
    // `folderOwner` owns the folder (mode `folderMode`), the intruder listens.
    bool Start(const std::string& folder, uid_t folderOwner, mode_t folderMode) {
        // Two pipes to the child: `ready` carries one answer about the start, bytes_ stays open
        // and carries the byte counts until Stop.
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(bytes_) != 0) {
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(bytes_[0]);
            Serve(folder, folderOwner, folderMode, ready[1], bytes_[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(bytes_[1]);
        // Blocks until the child has reported, so carrow is not run before the socket listens; a
        // child that dies first gives end of file, since the parent has closed its own write end,
        // and counts as not started.
        char ok = 0;
        const bool started = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
        return started;
    }
    // Stops the intruder and gives the number of bytes it received.
    long Stop() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The intruder is dead by now and took the last write end with it, so the loop empties the
        // pipe and then meets end of file instead of blocking.
        long total = 0;
        long got = 0;
        // Each record is one long, small enough for the pipe to take it whole; reads of 10 and 4
        // bytes arrive as two records and add up to 14.
        while (::read(bytes_[0], &got, sizeof got) == sizeof got) {
            total += got;
        }
        ::close(bytes_[0]);
        return total;
    }

  private:
    // Prepares everything as root and gives up root only near the end: the chowns need root, and
    // the group must change before the user, because afterwards the right to do so is gone. listen
    // comes last, since Linux reports to a connecting client the uid the listener had at listen.
    // The accept loop never ends; Stop kills it.
    static void Serve(const std::string& folder, uid_t owner, mode_t mode, int ready, int bytes) {
        const std::string path = folder + "/tvqtllm";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The first failing step ends the chain and the answer is 'n'; chmod repeats the mode
        // because the umask may have taken bits from mkdir.
        const bool made =
            ::mkdir(folder.c_str(), mode) == 0 && ::chmod(folder.c_str(), mode) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::chmod(path.c_str(), 0777) == 0 && ::chown(path.c_str(), kIntruder, kIntruder) == 0 &&
            ::chown(folder.c_str(), owner, owner) == 0 &&
            ::setresgid(kIntruder, kIntruder, kIntruder) == 0 &&
            ::setresuid(kIntruder, kIntruder, kIntruder) == 0 && ::listen(fd, 8) == 0;
        const char answer = made ? 'y' : 'n';
        (void)!::write(ready, &answer, 1);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            char buffer[4096];
            for (ssize_t n; client >= 0 && (n = ::read(client, buffer, sizeof buffer)) > 0;) {
                const long got = n;
                (void)!::write(bytes, &got, sizeof got);
            }
            ::close(client);
        }
    }

    pid_t pid_ = -1;
    int bytes_[2] = {-1, -1};
};

struct VictimRun {
    int status = -1;
    std::string output;
};

// Runs carrow as the victim, in `work`, with its output in one text.
VictimRun RunAsVictim(const std::string& work, const std::vector<std::string>& env,
                      const std::vector<std::string>& args) {
    const std::string victim = std::to_string(kVictim);
    // setpriv switches the ids and then becomes carrow, so the pid waited for below is carrow's
    // own; --clear-groups drops root's extra groups, which would otherwise stay with the victim.
    std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=" + victim, "--regid=" + victim,
                                      "--clear-groups", CARROW_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(work.c_str()) != 0) {
            ::_exit(127);
        }
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // carrow gets these entries and PATH alone, nothing from the environment of whoever runs
        // the tests.
        std::vector<std::string> environment = env;
        environment.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    VictimRun run;
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal shows as 128 plus its number, so SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class ForeignMonitor : public ::testing::Test {
  protected:
    // A skip leaves base_ empty, which tells TearDown that there is nothing to remove.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as two throw-away users; run the tests as root";
        }
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "needs setpriv (util-linux) to run carrow as another user";
        }
        char base[] = "/tmp/carrow-foreign-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        base_ = base;
        // mkdtemp makes the folder 0700 for root; the two users must be able to pass through it.
        ASSERT_EQ(::chmod(base, 0755), 0);
        work_ = base_ + "/work";
        ASSERT_EQ(::mkdir(work_.c_str(), 0700), 0);
        ASSERT_EQ(::chown(work_.c_str(), kVictim, kVictim), 0);
        registry_ = base_ + "/registry.reg";
        std::ofstream(registry_)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers]\r\n"
               "\"Default\"=\"Talvik Line 1\"\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
               "Talvik Line 1]\r\n"
               "\"Port\"=\"COM1:\"\r\n\"Device\"=\"/dev/null\"\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
               "Quintal Monitor]\r\n"
               "\"AutoStart\"=dword:00000000\r\n";
        ASSERT_EQ(::chmod(registry_.c_str(), 0644), 0);
    }
    void TearDown() override {
        if (!base_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(base_, ignored);
        }
    }

    std::string base_;
    std::string work_;
    std::string registry_;
};

TEST_F(ForeignMonitor, AnotherUsersFolderOrListenerGetsNothing) {
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        const char* said;
    };
    // In the second case the folder has the right owner and mode, so only the uid of the listening
    // process can give the intruder away.
    const Case cases[] = {
        {"the intruder's own open folder", kIntruder, 0755, "belongs to uid 61703, not to you"},
        {"the victim's folder, the intruder listening", kVictim, 0700,
         "runs as uid 61703, not as you"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name each round, qtl-1 then qtl-2, because the intruder's mkdir fails on a folder
        // that exists.
        const std::string runtime = base_ + "/qtl-" + std::to_string(++round);
        IntruderSocket intruder;
        ASSERT_TRUE(intruder.Start(runtime, c.folderOwner, c.folderMode));
        const VictimRun run = RunAsVictim(
            work_, {"QTL_REGISTRY=" + registry_, "QTL_RUNTIME_DIR=" + runtime, "HOME=" + work_},
            {"version"});
        const long received = intruder.Stop();
        // Status 1 is the refusal; 127 would mean that chdir or execve failed and carrow never
        // ran.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("cannot trust the port monitor"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(runtime), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(received, 0) << "bytes reached the intruder";
    }
}

}  // namespace
