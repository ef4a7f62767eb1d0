#pragma once

#include <string>

#include "platform/settings_store.h"

namespace vel::finder {

// The finder's settings, kept in the `metaSearch` group of the user's settings file.
struct FinderSettings {
    bool saveSettings = true;  // "Save Settings on close"
    bool saveProfile = true;   // "Save Profile on close"
    std::string defaultProfile;
    int fileType = 0;
    std::string startDir;
    bool recurseDirs = true;
    bool exactMatch = false;
};

inline constexpr const char* kFinderSettingsGroup = "metaSearch";

// Reads `savesettings`; only when it is then on, the rest. The first value that is missing or
// unreadable ends the reading, leaving it and the values after it as they were. `filetype` is
// never read: the list always starts at its first entry.
void readFinderSettings(const platform::SettingsStore& store, FinderSettings& settings);

// Writes `savesettings`, and with `everything` the six others. Store failures propagate.
void writeFinderSettings(platform::SettingsStore& store, const FinderSettings& settings,
                         bool everything);

}  // namespace vel::finder
