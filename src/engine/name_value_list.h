#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::engine {

// An ordered list of name=value pairs whose names match without regard to letter case: the key
// lists and embedded-file maps that tie file keys to files. A package may carry many thousands
// of files, so look-ups and removals by name go through an index and take constant time;
// positions are counted afresh only when a position is asked for after a removal.
class NameValueList {
  public:
    struct Pair {
        std::string name;
        std::string value;
    };

    void add(std::string name, std::string value);
    // Sets the value of an existing name or adds the pair.
    void set(std::string_view name, std::string value);
    bool contains(std::string_view name) const { return firstSlot(name).has_value(); }
    std::optional<std::size_t> indexOf(std::string_view name) const;
    const std::string* find(std::string_view name) const;
    // The first pair of that name.
    const Pair* findPair(std::string_view name) const;
    void removeAt(std::size_t index);
    void replaceAt(std::size_t index, std::string name, std::string value);
    // Removes the first pair of that name.
    bool remove(std::string_view name);
    void clear();

    std::size_t size() const { return slots_.size() - removed_; }
    bool empty() const { return size() == 0; }
    const Pair& at(std::size_t index) const;
    std::vector<Pair>::const_iterator begin() const;
    std::vector<Pair>::const_iterator end() const;

  private:
    std::optional<std::size_t> firstSlot(std::string_view name) const;
    void indexSlot(std::size_t slot);
    void unindexSlot(std::size_t slot);
    void removeSlot(std::size_t slot);
    // Drops the removed pairs so that slots are positions again.
    void compact() const;

    // Pairs in order; a removed pair stays as a gap (live_ false) until compact().
    mutable std::vector<Pair> slots_;
    mutable std::vector<bool> live_;
    mutable std::size_t removed_ = 0;
    // Lower-cased name → the live slots holding it, in order (nearly always one).
    mutable std::unordered_map<std::string, std::vector<std::size_t>> index_;
};

// The next file key for a map: "WRFILEINCLUDE|FILEID" + the map's size, raised until unused.
std::string nextFileKey(const NameValueList& map);

}  // namespace vel::engine
