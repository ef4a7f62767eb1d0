#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::engine {

// An ordered list of name=value pairs whose names match without regard to letter case: the key
// lists and embedded-file maps that tie file keys to files.
class NameValueList {
  public:
    struct Pair {
        std::string name;
        std::string value;
    };

    void add(std::string name, std::string value);
    // Sets the value of an existing name or adds the pair.
    void set(std::string_view name, std::string value);
    std::optional<std::size_t> indexOf(std::string_view name) const;
    const std::string* find(std::string_view name) const;
    void removeAt(std::size_t index);
    void replaceAt(std::size_t index, std::string name, std::string value);
    bool remove(std::string_view name);
    void clear() { pairs_.clear(); }

    std::size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    const Pair& at(std::size_t index) const { return pairs_.at(index); }
    auto begin() const { return pairs_.begin(); }
    auto end() const { return pairs_.end(); }

  private:
    std::vector<Pair> pairs_;
};

// The next file key for a map: "WRFILEINCLUDE|FILEID" + the map's size, raised until unused.
std::string nextFileKey(const NameValueList& map);

}  // namespace vel::engine
