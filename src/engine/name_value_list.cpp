/*
 * Keeps pairs in a vector where a removed pair stays as a gap, plus an index from each lower-cased
 * name to its live slots in ascending order. Look-ups and removals by name go straight through the
 * index and never shift pairs. Anything that speaks of positions (indexOf, at, removeAt,
 * replaceAt, begin, end) first calls compact(), which closes the gaps and rebuilds the index. A
 * pointer, reference or iterator into the pairs can therefore move at the next call that compacts
 * or adds.
 */
#include "engine/name_value_list.h"

#include <algorithm>
#include <stdexcept>

#include "engine/package_tags.h"
#include "engine/text_util.h"

namespace vel::engine {

void NameValueList::add(std::string name, std::string value) {
    slots_.push_back({std::move(name), std::move(value)});
    live_.push_back(true);
    indexSlot(slots_.size() - 1);
}

// Only the value changes: the existing pair keeps the letter case its name was added with, and
// among duplicates only the earliest pair is updated.
void NameValueList::set(std::string_view name, std::string value) {
    if (auto slot = firstSlot(name)) {
        slots_[*slot].value = std::move(value);
    } else {
        add(std::string(name), std::move(value));
    }
}

// Each slot list is sorted, so front() is the earliest live pair of that name. While gaps remain,
// that slot can differ from the pair's position.
std::optional<std::size_t> NameValueList::firstSlot(std::string_view name) const {
    const auto found = index_.find(toLower(name));
    if (found == index_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.front();
}

// Compacting first turns the slot into a position. With A, B, C and A removed, C is in slot 2 but
// at position 1.
std::optional<std::size_t> NameValueList::indexOf(std::string_view name) const {
    compact();
    return firstSlot(name);
}

const std::string* NameValueList::find(std::string_view name) const {
    const Pair* pair = findPair(name);
    return pair ? &pair->value : nullptr;
}

const NameValueList::Pair* NameValueList::findPair(std::string_view name) const {
    const auto slot = firstSlot(name);
    return slot ? &slots_[*slot] : nullptr;
}

void NameValueList::removeAt(std::size_t index) {
    compact();
    if (index >= slots_.size()) {
        throw std::out_of_range("NameValueList::removeAt");
    }
    removeSlot(index);
}

// The old name is unindexed before the pair is overwritten, because its index key comes from the
// name it still holds.
void NameValueList::replaceAt(std::size_t index, std::string name, std::string value) {
    compact();
    Pair& pair = slots_.at(index);
    unindexSlot(index);
    pair = {std::move(name), std::move(value)};
    indexSlot(index);
}

bool NameValueList::remove(std::string_view name) {
    if (auto slot = firstSlot(name)) {
        removeSlot(*slot);
        return true;
    }
    return false;
}

void NameValueList::clear() {
    slots_.clear();
    live_.clear();
    removed_ = 0;
    index_.clear();
}

const NameValueList::Pair& NameValueList::at(std::size_t index) const {
    compact();
    return slots_.at(index);
}

std::vector<NameValueList::Pair>::const_iterator NameValueList::begin() const {
    compact();
    return slots_.cbegin();
}

std::vector<NameValueList::Pair>::const_iterator NameValueList::end() const {
    compact();
    return slots_.cend();
}

// upper_bound keeps the list sorted even when replaceAt reindexes a middle slot: slots {1, 5} plus
// 3 become {1, 3, 5}.
void NameValueList::indexSlot(std::size_t slot) {
    std::vector<std::size_t>& slots = index_[toLower(slots_[slot].name)];
    slots.insert(std::upper_bound(slots.begin(), slots.end(), slot), slot);
}

void NameValueList::unindexSlot(std::size_t slot) {
    const auto found = index_.find(toLower(slots_[slot].name));
    if (found == index_.end()) {
        return;
    }
    std::vector<std::size_t>& slots = found->second;
    slots.erase(std::lower_bound(slots.begin(), slots.end(), slot));
    // Empty lists are erased so that firstSlot, and with it contains(), never finds a name that
    // has no live pair.
    if (slots.empty()) {
        index_.erase(found);
    }
}

void NameValueList::removeSlot(std::size_t slot) {
    unindexSlot(slot);
    live_[slot] = false;
    ++removed_;
}

// Moves the live pairs forward in order, then rebuilds the index, pushing slots in ascending order
// so every list stays sorted. For example, live [true, false, true] keeps two pairs, and the third
// pair moves to position 1.
void NameValueList::compact() const {
    if (removed_ == 0) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (live_[i]) {
            if (kept != i) {
                slots_[kept] = std::move(slots_[i]);
            }
            ++kept;
        }
    }
    slots_.resize(kept);
    live_.assign(kept, true);
    removed_ = 0;
    index_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        index_[toLower(slots_[i].name)].push_back(i);
    }
}

std::string nextFileKey(const NameValueList& map) {
    // Starting at the size usually succeeds on the first try. Each key already taken raises n by
    // one: with three pairs whose keys end in 3 and 4, the result ends in 5.
    for (std::size_t n = map.size();; ++n) {
        std::string key = std::string(tags::kFileKeyPrefix) + std::to_string(n);
        if (!map.contains(key)) {
            return key;
        }
    }
}

}  // namespace vel::engine
