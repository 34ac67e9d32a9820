#include "qtl/log_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"

namespace qtl {

namespace {

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Opened as the library opens it, without emptying an existing log: the
// library does that itself. Trying is the only sure test (root passes every
// permission check, yet cannot create files on a read-only mount).
bool CanWrite(const std::string& folder, const char* logName, int& error) {
    const std::string path = folder + "/" + logName;
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

LogFolder ChooseLogFolder(const char* logName, bool preferStateFolder) {
    LogFolder choice;
    const std::string current = CurrentFolder();
    int currentError = 0;
    if (!preferStateFolder && CanWrite(current, logName, currentError)) {
        choice.path = current;
        return choice;
    }
    std::error_code stateError;
    const std::filesystem::path state = EnsureStateDir(stateError);
    int writeError = 0;
    if (!state.empty() && CanWrite(state.string(), logName, writeError)) {
        choice.path = state.string();
        choice.moved = current != choice.path;
        return choice;
    }
    const std::string stateText =
        StateDirPath().empty() ? std::string("(no HOME)") : StateDirPath().string();
    const std::string why =
        stateError ? stateError.message() : std::string(std::strerror(writeError));
    choice.error =
        "cannot write " + std::string(logName) + " in the current folder " + current +
        (preferStateFolder ? "" : std::string(" (") + std::strerror(currentError) + ")") +
        " nor in the state folder " + stateText + " (" + why +
        "); change to a folder you may write and start it again";
    return choice;
}

}  // namespace qtl
