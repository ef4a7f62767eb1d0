/*
 * Backs SettingsStore with either a QSettings INI file or an in-memory map. Both lower-case names
 * before every lookup, so "Formatted" and "formatted" are one key. Both can read an integer from
 * stored text. openUserSettings takes the file from VELMORA_SETTINGS, or else from the user's
 * generic config folder.
 */
#include "platform/settings_store.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <charconv>
#include <cstdlib>

namespace vel::platform {

namespace {

// Folds ASCII letters only; other bytes pass through unchanged.
std::string lowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12" gives 12. "12a", "" and a value beyond int range give
    // nullopt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

class QtSettingsStore : public SettingsStore {
  public:
    QtSettingsStore(const QString& file, std::string_view group)
        : settings_(file, QSettings::IniFormat),
          group_(QString::fromUtf8(group.data(), group.size())) {}

    std::optional<std::string> readString(std::string_view name) const override {
        // An absent key gives an invalid QVariant. Any stored value, a number included, comes back
        // as its text.
        const QVariant value = settings_.value(key(name));
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toString().toStdString();
    }
    std::optional<int> readInt(std::string_view name) const override {
        const auto text = readString(name);
        return text ? parseInt(*text) : std::nullopt;
    }
    void writeString(std::string_view name, std::string_view value) override {
        settings_.setValue(key(name),
                           QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
        // sync after each write puts the value in the file at once, at the cost of one file write
        // per setting.
        settings_.sync();
    }
    void writeInt(std::string_view name, int value) override {
        settings_.setValue(key(name), value);
        settings_.sync();
    }

  private:
    QString key(std::string_view name) const {
        const QString lower = QString::fromStdString(lowerName(name));
        // With a group the key is "group/name", which QSettings stores in that INI section.
        // Without a group the key goes to [General].
        return group_.isEmpty() ? lower : group_ + "/" + lower;
    }

    mutable QSettings settings_;
    QString group_;
};

}  // namespace

std::optional<std::string> MemorySettings::readString(std::string_view name) const {
    const auto it = values_.find(lowerName(name));
    if (it == values_.end()) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&it->second)) {
        return *text;
    }
    // An int stored here reads back as its decimal text, as the file-backed store gives it.
    return std::to_string(std::get<int>(it->second));
}

std::optional<int> MemorySettings::readInt(std::string_view name) const {
    const auto it = values_.find(lowerName(name));
    if (it == values_.end()) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<int>(&it->second)) {
        return *number;
    }
    // Text stored here reads as an int only when parseInt accepts all of it.
    return parseInt(std::get<std::string>(it->second));
}

void MemorySettings::writeString(std::string_view name, std::string_view value) {
    values_[lowerName(name)] = std::string(value);
}

void MemorySettings::writeInt(std::string_view name, int value) {
    values_[lowerName(name)] = value;
}

std::unique_ptr<SettingsStore> openUserSettings(std::string_view group) {
    QString file;
    // An empty VELMORA_SETTINGS is treated as unset.
    if (const char* chosen = std::getenv("VELMORA_SETTINGS"); chosen != nullptr && *chosen) {
        file = QString::fromLocal8Bit(chosen);
    } else {
        file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               "/WRFD/Quillbinder.ini";
    }
    return std::make_unique<QtSettingsStore>(file, group);
}

}  // namespace vel::platform
