#include "session_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qtl/session_script.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace operations {

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Removes the file this process created, unless another file has taken its
// name meanwhile.
void RemoveCreated(const std::string& path, int fd) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(path.c_str());
    }
}

}  // namespace

std::string SessionRecording::Begin(const RecordingRequest& request) {
    End();
    // O_EXCL and O_NOFOLLOW: an existing file or a planted link is never
    // written through; the file is the user's alone.
    qtl::UniqueFd file(
        ::open(request.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        const int error = errno;
        if (error == EEXIST) {
            return "cannot record into " + request.path +
                   ": the file exists (a recording never replaces a file). Give a new name.";
        }
        return "cannot create the recording " + request.path + ": " + std::strerror(error) +
               ". Give a file in a folder you may write.";
    }
    (void)::fchmod(file.get(), 0600);
    qtl::script::Header header;
    header.tool = request.tool;
    header.printer = qtl::Utf16ToUtf8(request.printer);
    header.operation = request.operation;
    header.timeScale = qtl::TimeScale();
    if (const auto entry = qtl::spooler::FindPrinter(request.printer)) {
        header.portKind = qtl::script::PortKindOf(entry->port);
    }
    if (!WriteAll(file.get(), qtl::script::FormatHeader(header))) {
        const int error = errno;
        RemoveCreated(request.path, file.get());
        return "cannot write the recording " + request.path + ": " + std::strerror(error);
    }
    std::string why;
    if (monitor_.Start(request.printer, file.get(), why) != ERROR_SUCCESS) {
        RemoveCreated(request.path, file.get());
        return "cannot record the session: " + why;
    }
    file_ = std::move(file);
    path_ = request.path;
    return {};
}

void SessionRecording::End() {
    monitor_.Stop();
    file_.reset();
}

}  // namespace operations
