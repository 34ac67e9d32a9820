/*
 * Replays recorded answers line by line from one file shared by the whole process. A single mutex
 * guards the file pointer, so opening, closing and reading do not overlap and each line is handed
 * out once. A null pointer means that replay is off.
 */
#include "reader/replay_file.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "settings/settings.h"

namespace norvik {

namespace {

std::mutex g_lock;
std::FILE* g_file = nullptr;

}  // namespace

void OpenReplayFileFromSettings() {
    const std::string& path = GlobalSettings().readFile;
    std::lock_guard lock(g_lock);
    if (g_file == nullptr && !path.empty()) {
        g_file = std::fopen(path.c_str(), "r+");
    }
}

void CloseReplayFile() {
    std::lock_guard lock(g_lock);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

std::optional<std::size_t> ReadReplayLine(char* buffer, std::size_t capacity) {
    std::lock_guard lock(g_lock);
    if (g_file == nullptr) {
        return std::nullopt;
    }
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    std::memset(buffer, 0, capacity);
    // fgets needs room for a character and the ending zero. A longer line comes in pieces: with
    // capacity 4, "abcdef" gives "abc" and then "def".
    if (capacity < 2 || std::fgets(buffer, static_cast<int>(capacity), g_file) == nullptr) {
        return 0;
    }
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    }
    if (length > 0 && buffer[length - 1] == '\r') {
        buffer[--length] = '\0';
    }
    return length;
}

}  // namespace norvik
