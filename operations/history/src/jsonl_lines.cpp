/*
 * Splits what a descriptor yields into lines and hands them to a callback, reading in 64 KiB
 * pieces and holding at most one piece and one capped line, so the size of the file does not
 * matter. False means a failed read; a callback that stops early still gives true.
 */
#include "qtl/history/jsonl_lines.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace history {

bool ForEachLine(int fd, std::size_t maxBytes, const std::function<bool(std::string_view)>& each) {
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool overlong = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return line.empty() && !overlong ? true : (each(line), true);
        }
        std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        while (!piece.empty()) {
            const std::size_t end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            if (!overlong) {
                // One byte past the limit is kept to mark a line as overlong: with maxBytes 10, a
                // line of 50 bytes reaches the callback as its first 11.
                const std::size_t room = maxBytes + 1 - line.size();
                line.append(part.substr(0, room));
                overlong = line.size() > maxBytes;
            }
            if (end == std::string_view::npos) {
                break;
            }
            if (!each(line)) {
                return true;
            }
            line.clear();
            overlong = false;
            piece.remove_prefix(end + 1);
        }
    }
}

}  // namespace history
