/*
 * Starts a worker process in its printer's folder and collects what it says. Standard output comes
 * back through one pipe and is kept as a whole, progress lines come through a second pipe, and
 * standard error goes to a file in the folder. After Start, the caller polls the descriptors from
 * AddPollFds and gives the ready ones to Read, which closes a pipe at its end; Reap then waits for
 * the process and returns its status. Start does not wait for an earlier process, so Reap must
 * come before the next Start.
 */
#include "batch_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "qtl/descriptor_limit.h"
#include "qtl/own_file.h"
#include "qtl/visible_text.h"
#include "worker_program.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace qtl::batch {

namespace {

// The progress pipe's descriptor in the worker.
constexpr int kWorkerProgressFd = 3;
// Pipe ends are moved above this, so that none of them is already the
// worker's descriptor 3 (posix_spawn's dup2 onto itself would leave it
// closed on exec).
constexpr int kLowestPipeFd = 10;

// Both ends close with the object, so an early return from Start leaves no descriptor open.
struct Pipe {
    qtl::UniqueFd read;
    qtl::UniqueFd write;
};

// A pipe whose ends lie at kLowestPipeFd or above; false when it cannot be
// made (what was made is closed with `pipe`).
bool MakePipe(Pipe& pipe) {
    int raw[2] = {-1, -1};
    if (::pipe2(raw, O_CLOEXEC) != 0) {
        return false;
    }
    // The first pair is owned at once and closes on return; only the copies made below live on.
    const qtl::UniqueFd rawRead(raw[0]);
    const qtl::UniqueFd rawWrite(raw[1]);
    // F_DUPFD_CLOEXEC takes the lowest free number from kLowestPipeFd up: with ends 5 and 6 and
    // nothing open above, the copies become 10 and 11. They close on exec, while the dup2 copies
    // made in the worker stay open.
    pipe.read.reset(::fcntl(rawRead.get(), F_DUPFD_CLOEXEC, kLowestPipeFd));
    pipe.write.reset(::fcntl(rawWrite.get(), F_DUPFD_CLOEXEC, kLowestPipeFd));
    return pipe.read && pipe.write;
}

std::vector<std::string> WorkerEnvironment() {
    std::vector<std::string> env;
    const std::string prefix = std::string(kProgressFdVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited entry is dropped, so that the variable appears once with this worker's
        // value. The "=" in the prefix keeps longer names that merely begin alike.
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            env.emplace_back(*entry);
        }
    }
    env.push_back(prefix + std::to_string(kWorkerProgressFd));
    return env;
}

// The pointers lead into `texts`, which must outlive them and must not grow or change meanwhile.
// The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The worker's folder opened without following a link, and still the one
// that was made: another user who may write the folder it is in could have
// put a link (to /etc, say) or a folder of their own under its name.
qtl::UniqueFd OpenWorkingFolder(const std::string& folder, const FolderIdentity& made,
                                std::string& problem) {
    const std::string shown = qtl::VisibleText(folder);
    const std::string advice =
        "; the step was not run. Another user may be able to write the folder it is in: run "
        "the batch from a folder only you may write";
    qtl::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Kept at once, because building the message may change errno.
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            problem = "the printer's working folder " + shown +
                      " was replaced by a symbolic link or a file after it was made" + advice;
        } else {
            problem =
                "cannot open the printer's working folder " + shown + ": " + std::strerror(error);
        }
        return {};
    }
    // The open descriptor is examined, not the path, and Start uses the same descriptor for the
    // worker's folder and output file. A swap of the name after this point therefore has no effect
    // on them.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        problem =
            "cannot look at the printer's working folder " + shown + ": " + std::strerror(errno);
        return {};
    }
    // Device and inode together identify a folder. When no identity was recorded, this comparison
    // is left out.
    if (made.known && (info.st_dev != made.device || info.st_ino != made.inode)) {
        problem = "the printer's working folder " + shown +
                  " was replaced by another folder after it was made" + advice;
        return {};
    }
    return fd;
}

}  // namespace

// The runner names the file with this and the failure message points to it, so both must go
// through here.
std::string WorkerOutputFile(std::string_view name) {
    return std::string(name) + "-output.txt";
}

// The process id is taken out of `other`, so that only one object waits for the process.
Worker::Worker(Worker&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outFd_(std::move(other.outFd_)),
      progressFd_(std::move(other.progressFd_)),
      output_(std::move(other.output_)),
      progressBuffer_(std::move(other.progressBuffer_)) {}

Worker& Worker::operator=(Worker&& other) noexcept {
    if (this != &other) {
        // An object that still has a process waits for it before taking over another; otherwise
        // its id would be lost and the ended process would stay a zombie.
        Reap();
        pid_ = std::exchange(other.pid_, -1);
        outFd_ = std::move(other.outFd_);
        progressFd_ = std::move(other.progressFd_);
        output_ = std::move(other.output_);
        progressBuffer_ = std::move(other.progressBuffer_);
    }
    return *this;
}

// Waits for the process and sends it no signal, so this can take as long as the worker runs.
Worker::~Worker() {
    Reap();
}

WorkerStart Worker::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::string& outputFile,
                          const FolderIdentity& made) {
    std::string problem;
    // Comes first, so that nothing is written when the folder is not the one that was made.
    const qtl::UniqueFd folderFd = OpenWorkingFolder(folder, made, problem);
    if (!folderFd) {
        return WorkerStart{problem};
    }
    Pipe out;
    Pipe progress;
    if (!MakePipe(out) || !MakePipe(progress)) {
        const int error = errno;
        if (qtl::IsOutOfDescriptors(error)) {
            return WorkerStart{
                "cannot make the worker's pipes: the batch has run out "
                "of file descriptors (" +
                std::string(std::strerror(error)) + "); " + qtl::DescriptorAdvice(error) +
                ", or lower parallel in the plan"};
        }
        return WorkerStart{std::string("cannot make a pipe: ") + std::strerror(error)};
    }
    const std::string outputPath = folder + "/" + outputFile;
    qtl::OwnFileOptions outputOptions;
    outputOptions.permissions = 0644;
    qtl::OwnFile output = qtl::OpenOwnFileIn(folderFd.get(), outputPath, outputOptions);
    if (!output) {
        return WorkerStart{"cannot write the worker's output: " + output.problem};
    }
    // Moved up like the pipes: had the file landed on descriptor 1, setting up standard output
    // would replace it before standard error is copied from it.
    const qtl::UniqueFd errorFd(::fcntl(output.fd.get(), F_DUPFD_CLOEXEC, kLowestPipeFd));
    if (!errorFd) {
        return WorkerStart{std::string("cannot keep the worker's output file open: ") +
                           std::strerror(errno)};
    }

    // The worker carries out the file actions in the order they are added, so it is in the
    // printer's folder first and gets its descriptors 0 to 3 after that.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addfchdir_np(&actions, folderFd.get());
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, errorFd.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, progress.write.get(), kWorkerProgressFd);
    // Its own process group: the terminal's Ctrl-C goes to the batch only.
    // The signals the batch handles or ignores get their defaults back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    // The batch blocks these signals while it runs, and a new process inherits the mask. Without
    // an empty one, a SIGTERM sent to the worker would stay pending.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvTexts = {program};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = WorkerEnvironment();
    // Made only after both lists are complete, since a list that grows may move its strings.
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<char*> envp = Pointers(envTexts);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // The worker has the write ends now.
    out.write.reset();
    // If the batch kept a write end, the pipe would not reach its end when the worker exits, and
    // Read would not close it.
    progress.write.reset();
    // posix_spawn returns the error number itself, so errno is not used here.
    if (result != 0) {
        return WorkerStart{"cannot start " + program + " in " + folder + ": " +
                           std::strerror(result)};
    }
    // The members change only after a successful start; the returns above leave them as they were.
    pid_ = pid;
    outFd_ = std::move(out.read);
    progressFd_ = std::move(progress.read);
    output_.clear();
    progressBuffer_.clear();
    return {};
}

// A closed pipe has a negative number and is left out, so a worker adds two entries, one or none.
void Worker::AddPollFds(std::vector<pollfd>& fds) const {
    for (const int fd : {outFd_.get(), progressFd_.get()}) {
        if (fd >= 0) {
            fds.push_back(pollfd{fd, POLLIN, 0});
        }
    }
}

void Worker::Read(int fd, const std::function<void(const FeedEntry&)>& onProgress) {
    // The test for a negative number matters because a closed pipe's number is negative too and
    // would otherwise match.
    if (fd < 0 || (fd != outFd_.get() && fd != progressFd_.get())) {
        return;
    }
    char buffer[4096];
    // One read per call: the pipes block, so a second read on an emptied pipe would hold up the
    // whole batch. What is left makes the next poll return at once.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // Zero means that the last write end was closed. Other errors close the pipe as well, so that
    // the loop does not wait on it again.
    if (n <= 0) {
        (fd == outFd_.get() ? outFd_ : progressFd_).reset();
        return;
    }
    if (fd == outFd_.get()) {
        output_.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    progressBuffer_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = 0;
    // A read may end in the middle of a line. From "ab\ncd" the line "ab" is parsed and "cd" stays
    // for the next read. The line is erased only after the callback, since the parser was given a
    // view into the buffer.
    while ((end = progressBuffer_.find('\n')) != std::string::npos) {
        if (const auto entry = ParseFeedLine(std::string_view(progressBuffer_).substr(0, end))) {
            onProgress(*entry);
        }
        progressBuffer_.erase(0, end + 1);
    }
    // A line without end that grows without bound is not a feed line.
    if (progressBuffer_.size() > sizeof buffer) {
        progressBuffer_.clear();
    }
}

void Worker::Close() {
    outFd_.reset();
    progressFd_.reset();
}

int Worker::Reap() {
    // Closed before the wait: a worker stuck writing to a full pipe that is no longer read would
    // otherwise not end, nor would the wait.
    Close();
    // No process to wait for, so a repeated call does no harm and gives -1.
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // Forgotten even when the wait failed, since the system may give the number to another
    // process.
    pid_ = -1;
    if (ended < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // An exit with 3 gives 3 and death by signal 9 gives 137, the form WorkerFailure takes apart
    // again.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace qtl::batch
