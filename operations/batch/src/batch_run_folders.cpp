#include "batch_run_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "qtl/descriptor_limit.h"
#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"
#include "qtl/visible_text.h"

namespace qtl::batch {

namespace {

namespace fs = std::filesystem;

// Open files of one running worker in the batch: its two pipes (both ends
// while it starts) and its output file.
constexpr int kFilesPerWorker = 6;
// The batch's own: the plan, the terminal, the signal descriptor and more.
constexpr int kBatchOwnFiles = 16;

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace

std::string RoomForWorkers(const RunPlan& plan) {
    // Without room for its workers' pipes a batch would fail printer after
    // printer with "Too many open files"; it says so before any is touched.
    const std::size_t atOnce = std::min(plan.parallel, plan.targets.size());
    const int need = kBatchOwnFiles + kFilesPerWorker * static_cast<int>(atOnce);
    const std::string shortage = qtl::DescriptorShortage(need);
    if (shortage.empty()) {
        return "";
    }
    return "the batch runs " + std::to_string(atOnce) + " printers at once: " + shortage +
           "; no printer was touched.\nWhat to do: " + qtl::DescriptorAdvice() +
           ", or lower parallel in the plan";
}

std::string MakeRunFolder(const fs::path& parent, std::string_view prefix, std::string_view stamp) {
    const std::string base = (parent / (std::string(prefix) + "-" + std::string(stamp))).string();
    for (int n = 1; n < 100; ++n) {
        const std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
        // mkdir never follows a link: a planted one is a name taken.
        if (::mkdir(folder.c_str(), 0755) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            return "";
        }
    }
    return "";
}

std::string OthersMayRenameIn(const fs::path& parent) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) {
        return "";  // it cannot take the run either
    }
    const std::string shown = qtl::VisibleText(parent.string());
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return "the folder " + shown + " belongs to another user (uid " +
               std::to_string(info.st_uid) + "), who could swap the run's folder for a link";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        return "other users may write the folder " + shown +
               " and it has no sticky bit, so one of them could swap the run's folder for a link";
    }
    return "";
}

RunFolders MakeRunFolders(const RunPlan& plan, std::string_view prefix, std::string_view whatToDo) {
    RunFolders folders;
    const std::string stamp = TimeStamp();
    std::error_code code;
    const fs::path current = fs::current_path(code);
    const std::string unsafe = code ? "" : OthersMayRenameIn(current);
    if (unsafe.empty()) {
        folders.run = MakeRunFolder(current, prefix, stamp);
    } else {
        folders.notice = "the run's folders are not made in the current folder: " + unsafe +
                         " and have the printers' files written elsewhere; they go to the "
                         "state folder instead";
    }
    if (folders.run.empty()) {
        if (const fs::path state = qtl::EnsureStateDir(code); !state.empty()) {
            fs::create_directories(state / "batch", code);
            folders.run = MakeRunFolder(state / "batch", prefix, stamp);
        }
    }
    if (folders.run.empty()) {
        folders.problem =
            "cannot make a working folder for the printers, neither in the current folder nor in "
            "the state folder: " +
            std::string(whatToDo);
        return folders;
    }
    // The printers' folders are made through the descriptor of the folder
    // just made, opened without following a link.
    // A folder of another user's under the run's name is not ours.
    const qtl::UniqueFd run(
        ::open(folders.run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat runInfo {};
    if (run && (::fstat(run.get(), &runInfo) != 0 || runInfo.st_uid != ::geteuid())) {
        folders.problem = "the run's folder " + folders.run +
                          " was replaced after it was made; no printer was touched";
        return folders;
    }
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        const std::string name =
            (i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + "-" + plan.targets[i].fileTag;
        const std::string folder = folders.run + "/" + name;
        struct stat info {};
        if (!run || ::mkdirat(run.get(), name.c_str(), 0755) != 0 ||
            ::fstatat(run.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            folders.problem =
                "cannot make the working folder " + folder + ": " + std::strerror(errno);
            return folders;
        }
        folders.printers.push_back(folder);
        folders.made.push_back(FolderIdentity{info.st_dev, info.st_ino, true});
    }
    return folders;
}

}  // namespace qtl::batch
