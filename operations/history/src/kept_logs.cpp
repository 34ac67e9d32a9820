// The download library's log of each operation, copied into logs/ beside the
// store. Only files this store made and named in a record are ever removed,
// and only when they are still regular files: whatever else lies in the
// folder is never touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "qtl/history/store.h"
#include "qtl/unique_fd.h"
#include "statement.h"
#include "store_files.h"

namespace history {

namespace {

// "20240305T140709.123Z": sorts as the times do.
std::string CompactTime(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03dZ",
                  static_cast<int>(((milliseconds % 1000) + 1000) % 1000));
    return std::string(text, length) + fraction;
}

// "settings read" gives "settings-read"; only letters and digits stay.
std::string FileWord(std::string_view operation) {
    std::string word;
    for (const char c : operation) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        word.push_back(plain ? c : '-');
    }
    return word.empty() ? std::string("operation") : word;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `in` to `out` in pieces.
bool Copy(int in, int out) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

// The logs folder, made when missing, checked like the store's folder.
Result<qtl::UniqueFd> OpenLogsFolder(const std::filesystem::path& folder, bool shared) {
    const std::filesystem::path logs = folder / kLogsFolderName;
    if (::mkdir(logs.c_str(), FolderMode(shared)) == 0) {
        // Its mode whatever the umask; the link check below sees a swapped name.
        ::chmod(logs.c_str(), FolderMode(shared));
    } else if (errno != EEXIST) {
        return Problem{"cannot create " + logs.string() + ": " + std::strerror(errno)};
    }
    qtl::UniqueFd fd(::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return Problem{"cannot open the log folder " + logs.string() + ": " +
                       (errno == ELOOP || errno == ENOTDIR ? std::string("it is not a folder")
                                                           : std::strerror(errno))};
    }
    if (std::string problem =
            OpenFolderProblem(fd.get(), "the log folder " + logs.string(), shared);
        !problem.empty()) {
        return Problem{problem};
    }
    return fd;
}

}  // namespace

Result<std::string> Store::KeepLog(const std::string& source, std::int64_t startedMs,
                                   const std::string& operation) {
    const qtl::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        return Problem{"cannot read " + source + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return Problem{source + " is not a regular file"};
    }
    Result<qtl::UniqueFd> logs = OpenLogsFolder(folder_, options_.shared);
    if (!logs) {
        return Problem{logs.message()};
    }
    const std::string stem = CompactTime(startedMs) + "-" + FileWord(operation);
    // Two operations that start in the same millisecond get the process id.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        if (attempt > 0) {
            name += "-" + std::to_string(::getpid());
        }
        if (attempt > 1) {
            name += "-" + std::to_string(attempt);
        }
        name += ".log";
        const qtl::UniqueFd out(::openat(logs->get(), name.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         FileMode(options_.shared)));
        if (out.get() < 0 && errno == EEXIST) {
            continue;
        }
        const std::string target = (folder_ / kLogsFolderName / name).string();
        if (out.get() < 0) {
            return Problem{"cannot write " + target + ": " + std::strerror(errno)};
        }
        if (::fchmod(out.get(), FileMode(options_.shared)) != 0 || !Copy(in.get(), out.get())) {
            const std::string reason = std::strerror(errno);
            ::unlinkat(logs->get(), name.c_str(), 0);
            return Problem{"cannot write " + target + ": " + reason};
        }
        return name;
    }
    return Problem{"cannot find a free name for " + stem + ".log in " +
                   (folder_ / kLogsFolderName).string()};
}

void Store::RemoveOldLogs() {
    sqlite3* db = db_.get();
    Result<qtl::UniqueFd> logs = OpenLogsFolder(folder_, options_.shared);
    if (!logs) {
        return;
    }
    Statement old(db,
                  "SELECT id, log FROM records WHERE log IS NOT NULL "
                  "ORDER BY id DESC LIMIT -1 OFFSET ?1");
    Statement forget(db, "UPDATE records SET log = NULL WHERE id = ?1");
    if (old.prepared() != SQLITE_OK || forget.prepared() != SQLITE_OK) {
        return;
    }
    old.Bind(1, static_cast<std::int64_t>(options_.keptLogs));
    std::vector<std::pair<std::int64_t, std::string>> removable;
    while (old.Step() == SQLITE_ROW) {
        removable.emplace_back(old.Integer(0), old.Text(1));
    }
    old.Reset();
    for (const auto& [id, name] : removable) {
        struct stat info {};
        // A name of ours has no folder in it; a link or a folder under that
        // name was not made here and stays.
        if (name.find('/') == std::string::npos && name.ends_with(".log") &&
            ::fstatat(logs->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            ::unlinkat(logs->get(), name.c_str(), 0);
        }
        forget.Bind(1, id);
        forget.Step();
        forget.Reset();
    }
}

}  // namespace history
