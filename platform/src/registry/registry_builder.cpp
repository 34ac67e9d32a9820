/*
 * Collects keys and values in slots in order of first appearance, while two indexes map folded
 * paths and value names to positions. Deletions set a flag and drop the index entry but remove no
 * slot, so the stored positions stay valid. MoveInto then moves out what is still live and empties
 * the builder. SetValue and DeleteValue dereference the current slot, so BeginKey must come first.
 */
#include "registry_builder.h"

#include "registry_path.h"

namespace qtl::registry {

void HiveBuilder::BeginKey(const std::u16string& path) {
    // An indexed path leads back to its slot and keeps its first spelling; a deleted path has left
    // the index, so it gets a new slot at the end.
    const auto [it, added] = slotByPath_.try_emplace(detail::Folded(path), slots_.size());
    if (added) {
        slots_.push_back(Slot{Key{path, {}}, {}, false});
    }
    current_ = it->second;
}

void HiveBuilder::DeleteTree(const std::u16string& path) {
    current_.reset();
    const std::u16string folded = detail::Folded(path);
    if (const auto it = slotByPath_.find(folded); it != slotByPath_.end()) {
        slots_[it->second].deleted = true;
        slotByPath_.erase(it);
    }
    // Keys below the path sort together, right after "path\".
    const std::u16string below = folded + u'\\';
    // The trailing backslash makes deleting a\b take a\b\c but not a\bc.
    auto it = slotByPath_.lower_bound(below);
    while (it != slotByPath_.end() && it->first.starts_with(below)) {
        slots_[it->second].deleted = true;
        it = slotByPath_.erase(it);
    }
}

std::u16string HiveBuilder::ValueIndexKey(std::size_t slot, const std::u16string& name) const {
    // The slot number in four fixed units, then the folded name.
    std::u16string key(4, u'\0');
    // Lowest 16 bits first: slot 65537 gives the units 1, 1, 0, 0.
    for (std::size_t i = 0; i < 4; ++i) {
        key[i] = static_cast<char16_t>(static_cast<std::uint64_t>(slot) >> (16 * i));
    }
    key += detail::Folded(name);
    return key;
}

void HiveBuilder::SetValue(Value value) {
    Slot& slot = slots_[*current_];
    const auto [it, added] =
        valueByName_.try_emplace(ValueIndexKey(*current_, value.name), slot.key.values.size());
    if (added) {
        slot.key.values.push_back(std::move(value));
        slot.valueDeleted.push_back(false);
        return;
    }
    // A repeated name keeps its first place and spelling and takes the later type and data.
    Value& existing = slot.key.values[it->second];
    existing.type = value.type;
    existing.data = std::move(value.data);
}

void HiveBuilder::DeleteValue(const std::u16string& name) {
    const auto it = valueByName_.find(ValueIndexKey(*current_, name));
    if (it != valueByName_.end()) {
        slots_[*current_].valueDeleted[it->second] = true;
        valueByName_.erase(it);
    }
}

void HiveBuilder::MoveInto(Hive& hive) {
    hive.keys_.clear();
    for (Slot& slot : slots_) {
        if (slot.deleted) {
            continue;
        }
        Key& key = hive.keys_.emplace_back(Key{std::move(slot.key.path), {}});
        for (std::size_t i = 0; i < slot.key.values.size(); ++i) {
            if (!slot.valueDeleted[i]) {
                key.values.push_back(std::move(slot.key.values[i]));
            }
        }
    }
    slots_.clear();
    slotByPath_.clear();
    valueByName_.clear();
    current_.reset();
}

}  // namespace qtl::registry
