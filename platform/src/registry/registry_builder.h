// Builds a hive from the entries of a file in file order, with indexes so
// that reading stays fast however many keys, values and deletions the file
// holds.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qtl/registry.h"

namespace qtl::registry {

class HiveBuilder {
  public:
    // Makes the key (canonical path) the current one; a key named again
    // gets the values that follow, keeping its first place.
    void BeginKey(const std::u16string& path);
    // No current key: values that follow are not applied.
    void EndKey() { current_.reset(); }
    bool HasCurrentKey() const { return current_.has_value(); }
    // Removes the key and all keys below it; ends the current key.
    void DeleteTree(const std::u16string& path);
    // Only with a current key.
    void SetValue(Value value);
    void DeleteValue(const std::u16string& name);

    // Moves the live keys and values into `hive`.
    void MoveInto(Hive& hive);

  private:
    struct Slot {
        Key key;
        std::vector<bool> valueDeleted;
        bool deleted = false;
    };
    std::u16string ValueIndexKey(std::size_t slot, const std::u16string& name) const;

    std::vector<Slot> slots_;
    std::map<std::u16string, std::size_t> slotByPath_;             // folded path -> live slot
    std::unordered_map<std::u16string, std::size_t> valueByName_;  // slot + folded name
    std::optional<std::size_t> current_;
};

}  // namespace qtl::registry
