#include "carrow_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "qtl/log_folder.h"
#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"
#include "qtl/visible_text.h"

namespace carrow_cli {

namespace {

constexpr char kLogName[] = "Carrow.log";
constexpr char kDebugName[] = "carrow-debug.log";
constexpr off_t kTraceLimit = 1024 * 1024;
constexpr char kLibraryName[] = "libcarrow.so";

// The folder behind an open descriptor of it.
std::string CurrentFolderBefore(int folderFd) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folderFd), error);
    return error ? std::string(".") : folder.string();
}

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// The libraries' trace is kept in the state folder, not in whatever folder
// carrow runs in: "carrow-debug.log", which becomes "carrow-debug.log.1"
// (replacing the one before) once it has reached kTraceLimit, so that the
// two never hold much more than twice that. Without a state folder the
// trace is dropped rather than run through the progress view.
std::string DefaultTracePath() {
    std::error_code error;
    const std::filesystem::path state = qtl::EnsureStateDir(error);
    if (state.empty()) {
        return "/dev/null";
    }
    const std::string trace = (state / kDebugName).string();
    struct stat facts {};
    // Only a file of this user's own is moved aside; anything else at the
    // name is left for the trace writer to refuse.
    if (::lstat(trace.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
        facts.st_uid == ::geteuid() && facts.st_size >= kTraceLimit) {
        (void)::rename(trace.c_str(), (trace + ".1").c_str());
    }
    return trace;
}

template <typename T>
bool Bind(void* handle, const char* name, T& target, std::string& missing) {
    target = reinterpret_cast<T>(::dlsym(handle, name));
    if (target == nullptr) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    return true;
}

}  // namespace

Expected<CarrowLibrary> LoadCarrow() {
    static CarrowLibrary loaded;
    if (loaded.Download != nullptr) {
        return loaded;
    }
    // The library opens its log in the current folder as it loads. A folder
    // that cannot take it is left for the state folder while the library
    // loads; afterwards carrow returns, so relative paths keep their meaning.
    const qtl::LogFolder logFolder = qtl::ChooseLogFolder(kLogName, false);
    if (!logFolder.error.empty()) {
        return Failure{kExitFailure, logFolder.error};
    }
    const char* debugOutput = std::getenv("QTL_DEBUG_OUTPUT");
    if (debugOutput == nullptr || *debugOutput == '\0') {
        ::setenv("QTL_DEBUG_OUTPUT", DefaultTracePath().c_str(), 1);
    }
    // The folder to return to after the load, when the log moved.
    qtl::UniqueFd returnTo;
    if (logFolder.moved) {
        returnTo.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!returnTo || ::chdir(logFolder.path.c_str()) != 0) {
            return Failure{kExitFailure, "cannot change into the state folder " + logFolder.path +
                                             ": " + std::strerror(errno)};
        }
        std::fprintf(stderr,
                     "carrow: the current folder %s cannot take %s (%s); the log is kept in %s.\n",
                     CurrentFolderBefore(returnTo.get()).c_str(), kLogName,
                     qtl::VisibleText(logFolder.currentProblem).c_str(), logFolder.path.c_str());
    }

    std::vector<std::string> candidates;
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + kLibraryName);
        candidates.push_back(folder + "/../lib/" + kLibraryName);
    }
    void* handle = nullptr;
    std::string reasons;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) {
            continue;
        }
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            break;
        }
        reasons += std::string("\n  ") + ::dlerror();
    }
    if (handle == nullptr) {
        handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            reasons += std::string("\n  ") + ::dlerror();
        }
    }
    if (returnTo) {
        const bool back = ::fchdir(returnTo.get()) == 0;
        returnTo.reset();
        if (!back) {
            return Failure{kExitFailure,
                           "cannot return to the current folder after loading the download "
                           "library"};
        }
    }
    if (handle == nullptr) {
        return Failure{
            kExitFailure,
            std::string("cannot load the download library ") + kLibraryName + ":" + reasons +
                "\nInstall carrow together with libcarrow.so and libnorvik.so (in the same "
                "folder, or in ../lib beside it) and run the command again."};
    }
    std::string missing;
    Bind(handle, "Download", loaded.Download, missing);
    Bind(handle, "GetQTLVersion", loaded.GetQTLVersion, missing);
    Bind(handle, "LoadSettings", loaded.LoadSettings, missing);
    Bind(handle, "nDownloadProgress", loaded.progress, missing);
    Bind(handle, "m_sStaticSTS", loaded.status, missing);
    loaded.logPath = logFolder.path + "/" + kLogName;
    if (!missing.empty()) {
        loaded = CarrowLibrary{};
        return Failure{
            kExitFailure,
            std::string("the download library ") + kLibraryName + " lacks " + missing +
                ": it does not belong to this version of carrow; install them together."};
    }
    return loaded;
}

}  // namespace carrow_cli
