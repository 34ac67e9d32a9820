#include "carrow_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace carrow_cli {

namespace {

constexpr char kLogName[] = "Carrow.log";
constexpr char kDebugName[] = "carrow-debug.log";
constexpr char kLibraryName[] = "libcarrow.so";

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

// An empty result makes LoadCarrow skip the paths beside the program and go straight to the
// system's search.
std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

bool CheckLogFolder(std::string& error) {
    // Opened the way the library opens it, without emptying an existing log:
    // the library does that itself.
    const int fd = ::open(kLogName, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + std::string(kLogName) + " in the current folder " +
                CurrentFolder() + ": " + std::strerror(errno) +
                ".\nThe download library keeps its log there; change to a folder you may "
                "write (for example cd ~ or cd /tmp) and run the command again.";
        return false;
    }
    ::close(fd);
    return true;
}

// Looks up one symbol, function or variable, and stores its address with the type of `target`. A
// name not found is added to `missing`, which grows to a list such as "Download, LoadSettings".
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

bool LoadCarrow(CarrowLibrary& library, std::string& error) {
    static CarrowLibrary loaded;
    if (loaded.Download != nullptr) {
        library = loaded;
        return true;
    }
    if (!CheckLogFolder(error)) {
        return false;
    }
    const char* debugOutput = std::getenv("QTL_DEBUG_OUTPUT");
    if (debugOutput == nullptr || *debugOutput == '\0') {
        ::setenv("QTL_DEBUG_OUTPUT", (CurrentFolder() + "/" + kDebugName).c_str(), 1);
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
    if (handle == nullptr) {
        error = std::string("cannot load the download library ") + kLibraryName + ":" + reasons +
                "\nInstall carrow together with libcarrow.so and libnorvik.so (in the same "
                "folder, or in ../lib beside it) and run the command again.";
        return false;
    }
    std::string missing;
    Bind(handle, "Download", loaded.Download, missing);
    Bind(handle, "GetQTLVersion", loaded.GetQTLVersion, missing);
    Bind(handle, "LoadSettings", loaded.LoadSettings, missing);
    Bind(handle, "nDownloadProgress", loaded.progress, missing);
    Bind(handle, "m_sStaticSTS", loaded.status, missing);
    if (!missing.empty()) {
        loaded = CarrowLibrary{};
        error = std::string("the download library ") + kLibraryName + " lacks " + missing +
                ": it does not belong to this version of carrow; install them together.";
        return false;
    }
    library = loaded;
    return true;
}

}  // namespace carrow_cli
