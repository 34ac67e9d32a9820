// The file being downloaded: one per process, so only one transfer runs at a
// time. OpenFile reads the whole file into memory (a download file holds at
// most kMaxDownloadFileSize bytes), so the printer gets one consistent
// snapshot even when the file is changed on disk during the transfer.
// Destroying a loader closes a file that is still open.
#pragma once

#include <cstddef>
#include <vector>

namespace carrow {

struct DownloadFileStream {
    std::vector<char> bytes;  // the file's contents as OpenFile read them
    std::size_t position = 0;
    bool open = false;

    bool IsOpen() const { return open; }
    // Copies up to `count` of the next bytes to `into`; returns how many.
    std::size_t Read(char* into, std::size_t count);
    // Forgets the file's contents.
    void Close();
};

DownloadFileStream& DownloadFile();

}  // namespace carrow
