#include "registry_handles.h"

#include <cstdint>
#include <unordered_map>

namespace qtl::registry::detail {

namespace {

// Handle numbers step by 16 from here; the predefined roots (0x80000000 to
// 0x80000006) are never handed out.
constexpr std::uintptr_t kFirstHandle = 0x10000;
constexpr std::uintptr_t kHandleStep = 0x10;
constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedLast = 0x8000000Fu;

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<OpenKey>> keys;
    std::uintptr_t next = kFirstHandle;
};

// Never destroyed, so that handles closed from other static destructors at
// exit still find it.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

HKEY AddHandle(std::shared_ptr<OpenKey> key) {
    Table& table = TheTable();
    const std::lock_guard lock(table.mutex);
    std::uintptr_t id = table.next;
    if (id >= kPredefinedFirst && id <= kPredefinedLast) {
        id = kPredefinedLast + 1;
    }
    table.next = id + kHandleStep;
    table.keys.emplace(id, std::move(key));
    return reinterpret_cast<HKEY>(id);
}

std::shared_ptr<OpenKey> FindHandle(HKEY handle) {
    Table& table = TheTable();
    const std::lock_guard lock(table.mutex);
    const auto it = table.keys.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.keys.end() ? nullptr : it->second;
}

bool RemoveHandle(HKEY handle) {
    Table& table = TheTable();
    const std::lock_guard lock(table.mutex);
    return table.keys.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

}  // namespace qtl::registry::detail
