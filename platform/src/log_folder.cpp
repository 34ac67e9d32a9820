#include "qtl/log_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "qtl/own_file.h"
#include "qtl/state_dir.h"

namespace qtl {

namespace {

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Opened as the library opens it, without emptying an existing log: the
// library does that itself. Trying is the only sure test (root passes every
// permission check, yet cannot create files on a read-only mount). A link or
// another user's file at that name is refused as the library refuses it.
bool CanWrite(const std::string& folder, const char* logName, std::string& problem) {
    OwnFileOptions options;
    options.permissions = 0644;
    const OwnFile file = OpenOwnFile(folder + "/" + logName, options);
    problem = file.problem;
    return static_cast<bool>(file);
}

}  // namespace

LogFolder ChooseLogFolder(const char* logName, bool preferStateFolder) {
    LogFolder choice;
    const std::string current = CurrentFolder();
    std::string currentProblem;
    if (!preferStateFolder && CanWrite(current, logName, currentProblem)) {
        choice.path = current;
        return choice;
    }
    choice.currentProblem = currentProblem;
    std::error_code stateError;
    const std::filesystem::path state = EnsureStateDir(stateError);
    std::string stateProblem;
    if (!state.empty() && CanWrite(state.string(), logName, stateProblem)) {
        choice.path = state.string();
        choice.moved = current != choice.path;
        return choice;
    }
    const std::string stateText =
        StateDirPath().empty() ? std::string("(no HOME)") : StateDirPath().string();
    const std::string unsafe = StateDirProblem();
    const std::string why = !unsafe.empty() ? unsafe
                            : stateError    ? stateError.message()
                                            : stateProblem;
    choice.error = "cannot write " + std::string(logName) + " in the current folder " + current +
                   (preferStateFolder ? "" : " (" + currentProblem + ")") +
                   " nor in the state folder " + stateText + " (" + why +
                   "); change to a folder you may write and start it again";
    return choice;
}

}  // namespace qtl
