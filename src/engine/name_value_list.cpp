#include "engine/name_value_list.h"

#include "engine/package_tags.h"
#include "engine/text_util.h"

namespace vel::engine {

void NameValueList::add(std::string name, std::string value) {
    pairs_.push_back({std::move(name), std::move(value)});
}

void NameValueList::set(std::string_view name, std::string value) {
    if (auto index = indexOf(name)) {
        pairs_[*index].value = std::move(value);
    } else {
        add(std::string(name), std::move(value));
    }
}

std::optional<std::size_t> NameValueList::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (equalsIgnoreCase(pairs_[i].name, name)) {
            return i;
        }
    }
    return std::nullopt;
}

const std::string* NameValueList::find(std::string_view name) const {
    const auto index = indexOf(name);
    return index ? &pairs_[*index].value : nullptr;
}

void NameValueList::removeAt(std::size_t index) {
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NameValueList::replaceAt(std::size_t index, std::string name, std::string value) {
    pairs_.at(index) = {std::move(name), std::move(value)};
}

bool NameValueList::remove(std::string_view name) {
    if (auto index = indexOf(name)) {
        removeAt(*index);
        return true;
    }
    return false;
}

std::string nextFileKey(const NameValueList& map) {
    for (std::size_t n = map.size();; ++n) {
        std::string key = std::string(tags::kFileKeyPrefix) + std::to_string(n);
        if (!map.indexOf(key)) {
            return key;
        }
    }
}

}  // namespace vel::engine
