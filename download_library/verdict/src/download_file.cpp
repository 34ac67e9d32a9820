/*
 * Examines a file before it is sent and words the reason when it should not be.
 * InspectDownloadFile judges the name, opens the file, and passes its contents block by block
 * through a ModuleRecordScanner, so the file is never held in memory whole. What it learns goes
 * into a DownloadFileFacts, which RefusalOf turns into a reason and DescribeRefusal into a
 * sentence. A failure on the way returns early with readable still false and readError set.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "download_verdict.h"
#include "qtl/unique_fd.h"

namespace carrow_verdict {

namespace {

// Changes ASCII letters only, independent of the locale, so the bytes of other UTF-8 characters
// are compared as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
    // A text no longer than the tail fails, so a file named just ".MOD" has no matching extension.
    if (tail.empty() || text.size() <= tail.size()) {
        return false;
    }
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (Lower(end[i]) != Lower(tail[i])) {
            return false;
        }
    }
    return true;
}

std::string_view FileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

DownloadFileFacts InspectDownloadFile(const std::string& path, std::string_view extension) {
    DownloadFileFacts facts;
    facts.extensionMatches = EndsWithIgnoringCase(FileNameOf(path), extension);
    // Opened without waiting for a FIFO's writer, and read only when it is a
    // regular file: a FIFO or device would never end.
    qtl::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        facts.readError = std::strerror(errno);
        return facts;
    }
    // Zeroed so that S_ISDIR below reads a defined mode even when fstat fails.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        facts.readError = S_ISDIR(info.st_mode) ? "it is a folder, not a regular file"
                                                : "it is not a regular file";
        return facts;
    }
    // Until release below, fd still owns the descriptor and closes it if fdopen fails. Once the
    // stream exists, its fclose closes the descriptor, so keeping both owners would close it
    // twice.
    const std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.get(), "rb"));
    if (!file) {
        facts.readError = std::strerror(errno);
        return facts;
    }
    // The stream owns the descriptor now.
    (void)fd.release();
    ModuleRecordScanner scanner(extension);
    std::string block(64 * 1024, '\0');
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        facts.size += got;
        scanner.Feed(std::string_view(block.data(), got));
        // fread comes up short only at the end or on an error, which ferror tells apart below. A
        // file of exactly 65536 bytes takes a second read that returns 0.
        if (got < block.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        // A folder opens but cannot be read; so can a failing disk.
        facts.readError = std::strerror(errno != 0 ? errno : EIO);
        return facts;
    }
    // Needed for a record that ends with the last byte of the file, where no other byte closes it.
    scanner.Finish();
    facts.readable = true;
    facts.record = scanner.Record();
    return facts;
}

std::optional<FileRefusal> RefusalOf(const DownloadFileFacts& facts) {
    // Must come first: a file that could not be opened also has size 0 and would otherwise be
    // called empty.
    if (!facts.readable) {
        return FileRefusal::Unreadable;
    }
    if (facts.size == 0) {
        return FileRefusal::Empty;
    }
    if (!facts.extensionMatches) {
        return FileRefusal::ExtensionMismatch;
    }
    return std::nullopt;
}

std::string DescribeRefusal(FileRefusal refusal, const DownloadFileFacts& facts,
                            std::string_view fileName, std::string_view extension) {
    const std::string name(fileName);
    const std::string ext(extension);
    switch (refusal) {
        case FileRefusal::Unreadable:
            return name + " cannot be read (" +
                   (facts.readError.empty() ? std::string("unknown error") : facts.readError) +
                   ").";
        case FileRefusal::Empty:
            return name + " is empty: there is nothing to send.";
        case FileRefusal::ExtensionMismatch:
            return name + " is not a " + ext + " file (its name must end in " + ext + ").";
    }
    return name + " cannot be sent.";
}

}  // namespace carrow_verdict
