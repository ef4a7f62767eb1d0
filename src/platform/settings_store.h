#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vel::platform {

// One settings key: integer and string values whose names match without regard to case.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // nullopt when the value is absent (or, for integers, not a number).
    virtual std::optional<std::string> readString(std::string_view name) const = 0;
    virtual std::optional<int> readInt(std::string_view name) const = 0;
    virtual void writeString(std::string_view name, std::string_view value) = 0;
    virtual void writeInt(std::string_view name, int value) = 0;
};

// Settings held in memory, for tests and for runs that must not touch the user's settings.
class MemorySettings : public SettingsStore {
  public:
    std::optional<std::string> readString(std::string_view name) const override;
    std::optional<int> readInt(std::string_view name) const override;
    void writeString(std::string_view name, std::string_view value) override;
    void writeInt(std::string_view name, int value) override;

  private:
    std::map<std::string, std::variant<int, std::string>> values_;
};

// The user's settings file: an INI file (VELMORA_SETTINGS names another one), values in its
// [General] section (or `group`) under lower-cased names.
std::unique_ptr<SettingsStore> openUserSettings(std::string_view group = {});

}  // namespace vel::platform
