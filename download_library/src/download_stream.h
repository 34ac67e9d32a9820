// The stream of the file being downloaded: one per process, so only one
// transfer runs at a time. `buffer` refers to the stream's buffer while a
// file is open through OpenFile; constructing a loader clears it, and
// destroying a loader closes a file that is still open.
#pragma once

#include <fstream>

namespace carrow {

struct DownloadFileStream {
    std::ifstream stream;
    std::filebuf* buffer = nullptr;

    // Closes the file if one is open (through the buffer reference when set).
    void Close();
};

DownloadFileStream& DownloadFile();

}  // namespace carrow
