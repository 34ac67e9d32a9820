// The one check of a file to download, for both front ends: before the
// printer is touched, a file that is no regular file, cannot be read, is
// larger than a download can announce, is empty or does not have the type's
// extension is refused, with one reason that the dialog and carrow both show.
#pragma once

#include <optional>
#include <string>

#include "carrow_api.h"
#include "download_verdict.h"

namespace qtlops {

enum class FileRefusal {
    NotRegular,  // a FIFO, device or folder: never opened for reading
    Unreadable,  // it cannot be opened or read
    TooLarge,    // more bytes than the load command can announce
    Empty,       // no byte to send
    WrongType,   // its name does not end in the type's extension
};

struct DownloadFileCheck {
    // What was learnt about the file (its size and module record when it
    // could be read).
    carrow_verdict::DownloadFileFacts facts;
    std::optional<FileRefusal> refusal;
    // Why it is refused, one or two sentences naming the file; empty when it
    // may be sent.
    std::string reason;

    // carrow sends an empty or mistyped file on an explicit --force; nothing
    // sends the other refusals.
    bool MayBeForced() const {
        return refusal == FileRefusal::Empty || refusal == FileRefusal::WrongType;
    }
};

// Checks the file at `path` (UTF-8) for a download of `type`.
DownloadFileCheck CheckDownloadFile(const std::string& path, DLFileType type);

}  // namespace qtlops
