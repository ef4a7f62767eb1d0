/*
 * Loads and saves the finder's settings through a settings store. Reading is a chain of steps that
 * stops at the first missing or unreadable value, and writing can be limited to the save-settings
 * flag alone.
 */
#include "finder/finder_settings.h"

namespace vel::finder {

namespace {

// Any non-zero integer counts as on. A missing value leaves `into` untouched and returns false,
// which is what stops the caller's chain.
bool readFlag(const platform::SettingsStore& store, const char* name, bool& into) {
    const auto value = store.readInt(name);
    if (!value) {
        return false;
    }
    into = *value != 0;
    return true;
}

bool readText(const platform::SettingsStore& store, const char* name, std::string& into) {
    auto value = store.readString(name);
    if (!value) {
        return false;
    }
    // The read string is moved into the setting rather than copied.
    into = std::move(*value);
    return true;
}

}  // namespace

void readFinderSettings(const platform::SettingsStore& store, FinderSettings& settings) {
    // A missing `savesettings` keeps the default of true but still stops here. A stored 0 turns
    // saving off and also skips every other value.
    if (!readFlag(store, "savesettings", settings.saveSettings) || !settings.saveSettings) {
        return;
    }
    // Each step runs only when the one before it read its value.
    (void)(readFlag(store, "saveprofile", settings.saveProfile) &&
           readText(store, "defaultsearchprofile", settings.defaultProfile) &&
           readText(store, "startdir", settings.startDir) &&
           readFlag(store, "recursedirs", settings.recurseDirs) &&
           readFlag(store, "exactmatch", settings.exactMatch));
}

void writeFinderSettings(platform::SettingsStore& store, const FinderSettings& settings,
                         bool everything) {
    // Written even when `everything` is false, so that the next read finds the switch in its
    // current state.
    store.writeInt("savesettings", settings.saveSettings ? 1 : 0);
    if (!everything) {
        return;
    }
    store.writeInt("saveprofile", settings.saveProfile ? 1 : 0);
    store.writeString("defaultsearchprofile", settings.defaultProfile);
    // Written for completeness, though reading never restores it.
    store.writeInt("filetype", settings.fileType);
    store.writeString("startdir", settings.startDir);
    store.writeInt("recursedirs", settings.recurseDirs ? 1 : 0);
    store.writeInt("exactmatch", settings.exactMatch ? 1 : 0);
}

}  // namespace vel::finder
