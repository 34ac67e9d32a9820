#include "download_stream.h"

namespace carrow {

void DownloadFileStream::Close() {
    if (buffer != nullptr) {
        buffer->close();
        buffer = nullptr;
    }
    if (stream.is_open()) {
        stream.close();
    }
    stream.clear();
}

DownloadFileStream& DownloadFile() {
    static DownloadFileStream s_file;
    return s_file;
}

}  // namespace carrow
