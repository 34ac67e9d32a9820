/*
 * Serves the file from memory: reads advance one shared position until the bytes run out, and
 * closing resets the stream for the next file.
 */
#include "download_stream.h"

#include <algorithm>
#include <cstring>

namespace carrow {

std::size_t DownloadFileStream::Read(char* into, std::size_t count) {
    // A position at or past the end gives 0, so the unsigned subtraction cannot wrap.
    const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
    const std::size_t copied = std::min(count, left);
    if (copied > 0) {
        std::memcpy(into, bytes.data() + position, copied);
        position += copied;
    }
    return copied;
}

void DownloadFileStream::Close() {
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<char>().swap(bytes);
    position = 0;
    open = false;
}

DownloadFileStream& DownloadFile() {
    static DownloadFileStream s_file;
    return s_file;
}

}  // namespace carrow
