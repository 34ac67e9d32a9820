#include "history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "command_report.h"
#include "json_writer.h"
#include "qtl/format.h"
#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"

namespace carrow_cli {

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadAll(int fd, std::string& out) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// flock that waits through signals.
bool Lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// "20240305T140709.123Z": sorts as the times do.
std::string CompactTime(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    return std::string(text, length) + qtl::Format(".%03dZ", static_cast<int>(milliseconds % 1000));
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

void RemoveOldLogs(const std::filesystem::path& logs) {
    std::error_code error;
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
        if (entry.path().extension() == ".log") {
            kept.push_back(entry.path());
        }
    }
    if (kept.size() <= kKeptLogs) {
        return;
    }
    // The names begin with the time: the first in name order are the oldest.
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kKeptLogs < kept.size(); ++i) {
        std::filesystem::remove(kept[i], error);
    }
}

void IdentifiersOrNull(JsonObject& json, std::string_view key,
                       const std::optional<ModuleIdentifiers>& identifiers) {
    if (identifiers) {
        json.Object(key, IdentifiersJson(*identifiers));
    } else {
        json.Null(key);
    }
}

}  // namespace

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UtcTimeOfMs(std::int64_t milliseconds) {
    return UtcTime(static_cast<std::time_t>(milliseconds / 1000));
}

std::string UserName() {
    const uid_t uid = ::getuid();
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::string HistoryLine(const HistoryRecord& record) {
    JsonObject json;
    json.Text("operation", record.operation)
        .Text("printer", record.printer)
        .Text("port", record.port)
        .Text("device", record.device);
    if (record.filePath.empty()) {
        json.Null("file");
    } else {
        JsonObject file;
        file.Text("path", record.filePath);
        if (record.file) {
            file.Number("size", static_cast<std::int64_t>(record.file->size))
                .Text("sha256", record.file->sha256);
        } else {
            file.Null("size").Null("sha256");
        }
        if (!record.signature.empty()) {
            file.Text("signature", record.signature)
                .TextOrNull("signer", record.signer)
                .Bool("signature_forced", record.signatureForced);
        }
        json.Object("file", file);
    }
    json.TextOrNull("reference_file", record.reference);
    IdentifiersOrNull(json, "identifiers_before", record.identifiersBefore);
    IdentifiersOrNull(json, "identifiers_after", record.identifiersAfter);
    if (record.verdict) {
        json.Text("verdict", *record.verdict);
    } else {
        json.Null("verdict");
    }
    if (record.result) {
        json.Number("result", *record.result)
            .Text("result_hex", qtl::Format("0x%x", static_cast<unsigned>(*record.result)));
    } else {
        json.Null("result").Null("result_hex");
    }
    json.Bool("success", record.exitStatus == 0).Number("exit_status", record.exitStatus);
    json.TextOrNull("error", record.error);
    json.Text("started", UtcTimeOfMs(record.startedMs))
        .Text("finished", UtcTimeOfMs(record.finishedMs))
        .Number("elapsed_ms", record.elapsedMs)
        .Decimal("time_scale", record.timeScale)
        .Text("user", record.user)
        .Text("host", record.host);
    json.TextOrNull("log", record.log);
    return json.Serialize();
}

Expected<HistoryStore> HistoryStore::Open() {
    std::error_code code;
    const std::filesystem::path folder = qtl::EnsureStateDir(code);
    if (folder.empty()) {
        const std::filesystem::path wanted = qtl::StateDirPath();
        return Failure{kExitFailure,
                       "cannot create the state folder " +
                           (wanted.empty() ? std::string("(neither XDG_STATE_HOME nor HOME is set)")
                                           : wanted.string()) +
                           ": " + code.message()};
    }
    return HistoryStore(folder);
}

Expected<HistoryStore> HistoryStore::Existing() {
    const std::filesystem::path folder = qtl::StateDirPath();
    if (folder.empty()) {
        return Failure{kExitFailure,
                       "there is no state folder: neither XDG_STATE_HOME nor HOME names a folder"};
    }
    return HistoryStore(folder);
}

Status HistoryStore::Append(std::string_view line) const {
    const std::string path = HistoryFile().string();
    const qtl::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return Failure{kExitFailure, "cannot open " + path + ": " + ErrnoText()};
    }
    if (!Lock(fd.get(), LOCK_EX)) {
        return Failure{kExitFailure, "cannot lock " + path + ": " + ErrnoText()};
    }
    std::string whole(line);
    whole.push_back('\n');
    // One write of the whole line: with O_APPEND it lands at the end in one
    // piece; the lock keeps it whole even where a write is cut short.
    if (!WriteAll(fd.get(), whole)) {
        return Failure{kExitFailure, "cannot write " + path + ": " + ErrnoText()};
    }
    return {};
}

Expected<std::string> HistoryStore::KeepLog(const std::string& source, std::int64_t startedMs,
                                            std::string_view operation) const {
    std::string content;
    {
        const qtl::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0 || !ReadAll(in.get(), content)) {
            return Failure{kExitFailure, "cannot read " + source + ": " + ErrnoText()};
        }
    }
    const std::filesystem::path logs = folder_ / kLogsFolderName;
    if (::mkdir(logs.c_str(), 0700) != 0 && errno != EEXIST) {
        return Failure{kExitFailure, "cannot create " + logs.string() + ": " + ErrnoText()};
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
        const std::filesystem::path target = logs / name;
        const qtl::UniqueFd out(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno == EEXIST) {
            continue;
        }
        if (out.get() < 0 || !WriteAll(out.get(), content)) {
            return Failure{kExitFailure, "cannot write " + target.string() + ": " + ErrnoText()};
        }
        RemoveOldLogs(logs);
        return std::string(kLogsFolderName) + "/" + name;
    }
    return Failure{kExitFailure,
                   "cannot find a free name for " + stem + ".log in " + logs.string()};
}

Expected<std::vector<std::string>> HistoryStore::ReadLines() const {
    std::vector<std::string> lines;
    const std::string path = HistoryFile().string();
    const qtl::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return lines;
        }
        return Failure{kExitFailure, "cannot read " + path + ": " + ErrnoText()};
    }
    // A shared lock: no line is read while another process appends it.
    std::string content;
    if (!Lock(fd.get(), LOCK_SH) || !ReadAll(fd.get(), content)) {
        return Failure{kExitFailure, "cannot read " + path + ": " + ErrnoText()};
    }
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        if (end > start) {
            lines.push_back(content.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace carrow_cli
