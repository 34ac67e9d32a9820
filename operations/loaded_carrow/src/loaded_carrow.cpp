#include "loaded_carrow.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "qtl/log_folder.h"
#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"

namespace qtlops {

namespace {

constexpr off_t kTraceLimit = 1024 * 1024;
constexpr char kLibraryName[] = "libcarrow.so";

// The folder behind an open descriptor of it.
std::string FolderOf(int folderFd) {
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
// the program runs in: `name`, which becomes "`name`.1" (replacing the one
// before) once it has reached kTraceLimit, so that the two never hold much
// more than twice that. Without a state folder the trace is dropped.
std::string TracePath(const char* name) {
    std::error_code error;
    const std::filesystem::path state = qtl::EnsureStateDir(error);
    if (state.empty()) {
        return "/dev/null";
    }
    const std::string trace = (state / name).string();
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
void Bind(void* handle, const char* name, T& target, std::string& missing) {
    target = reinterpret_cast<T>(::dlsym(handle, name));
    if (target == nullptr) {
        missing += missing.empty() ? name : std::string(", ") + name;
    }
}

// Opens the library where it is looked for; null with the reasons.
void* OpenLibrary(std::string& reasons) {
    std::vector<std::string> candidates;
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + kLibraryName);
        candidates.push_back(folder + "/../lib/" + kLibraryName);
    }
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) {
            continue;
        }
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return handle;
        }
        reasons += std::string("\n  ") + ::dlerror();
    }
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        reasons += std::string("\n  ") + ::dlerror();
    }
    return handle;
}

CarrowLoad Failed(CarrowLoad load, CarrowLoad::Problem problem, std::string error) {
    load.problem = problem;
    load.error = std::move(error);
    return load;
}

}  // namespace

CarrowLoad LoadCarrow(const char* traceName) {
    static LoadedCarrow loaded;
    CarrowLoad load;
    if (loaded.download_ != nullptr) {
        load.library = &loaded;
        return load;
    }
    // The library opens its log in the current folder as it loads. A folder
    // that cannot take it is left for the state folder while the library
    // loads; afterwards the program returns, so relative paths keep their
    // meaning.
    const qtl::LogFolder logFolder = qtl::ChooseLogFolder(kCarrowLogName, false);
    if (!logFolder.error.empty()) {
        return Failed(load, CarrowLoad::Problem::LogFolder, logFolder.error);
    }
    const char* debugOutput = std::getenv("QTL_DEBUG_OUTPUT");
    if (debugOutput == nullptr || *debugOutput == '\0') {
        ::setenv("QTL_DEBUG_OUTPUT", TracePath(traceName).c_str(), 1);
    }
    // The folder to return to after the load, when the log moved.
    qtl::UniqueFd returnTo;
    if (logFolder.moved) {
        returnTo.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!returnTo || ::chdir(logFolder.path.c_str()) != 0) {
            return Failed(load, CarrowLoad::Problem::LogFolder,
                          "cannot change into the state folder " + logFolder.path + ": " +
                              std::strerror(errno));
        }
        load.logMoved = true;
        load.currentFolder = FolderOf(returnTo.get());
        load.currentProblem = logFolder.currentProblem;
        load.logFolder = logFolder.path;
    }
    std::string reasons;
    void* handle = OpenLibrary(reasons);
    if (returnTo) {
        const bool back = ::fchdir(returnTo.get()) == 0;
        returnTo.reset();
        if (!back) {
            return Failed(load, CarrowLoad::Problem::LogFolder,
                          "cannot return to the current folder after loading the download "
                          "library");
        }
    }
    if (handle == nullptr) {
        return Failed(
            load, CarrowLoad::Problem::NotFound,
            std::string("cannot load the download library ") + kLibraryName + ":" + reasons);
    }
    std::string missing;
    Bind(handle, "Download", loaded.download_, missing);
    Bind(handle, "GetQTLVersion", loaded.getQTLVersion_, missing);
    Bind(handle, "LoadSettings", loaded.loadSettings_, missing);
    Bind(handle, "nDownloadProgress", loaded.progress_, missing);
    Bind(handle, "m_sStaticSTS", loaded.status_, missing);
    loaded.logPath_ = logFolder.path + "/" + kCarrowLogName;
    if (!missing.empty()) {
        loaded.download_ = nullptr;
        return Failed(load, CarrowLoad::Problem::Incomplete,
                      std::string("the download library ") + kLibraryName + " lacks " + missing);
    }
    load.library = &loaded;
    return load;
}

}  // namespace qtlops
