#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

namespace vel::platform {

// The settings of velpack (and of velpack-cli, which honours the same preferences), in memory.
// Flags come from the strings "1" and "0"; two are kept inverted: askBeforeConverting is on
// while `cvtconfirm` is "0" or absent, removeConversionBackup while `keepcvt` is.
struct VelpackSettings {
    bool formatted = true;  // FormattedOutput of the document model
    bool normalize = true;  // NormalizeData of the document model
    std::string localDtd;   // always program folder + "vers.dtd"
    std::string extractPath;
    std::string buildPath;
    bool keepPaths = true;  // vmkeeppath
    std::string dtdPublicId;
    std::string dtdSystemId;
    std::string xmlnsVers;
    std::string xmlnsNaa;
    std::string veoTemplate;        // deftmpltfile
    std::string nativeTemplate;     // xdtmplt
    bool showFileSelection = true;  // showfsdir
    bool askBeforeConverting = true;
    bool removeConversionBackup = true;
    std::string subjectMetaName = "Subject";  // catstr
    bool customSubjectName = false;           // cwn
    std::string vocabulary = "default";
    std::string documentVocabulary;
    std::string schema;
    std::string documentSchema;
    bool openExtracted = false;  // ooe
    std::optional<bool> autosize;
    bool multiline = false;
    bool protectName = false;  // name
    bool batchOverwrite = true;
    bool batchStopOnError = false;
};

// Writes the thirteen window and model values when any of them is missing, as a first run does.
void ensureFirstRunValues(SettingsStore& store);

// Reads every value of the table with its default; `programFolder` ends in a separator.
VelpackSettings loadVelpackSettings(const SettingsStore& store,
                                    const std::filesystem::path& programFolder);

// Writes the values back in the order velpack writes them at exit (bpath is the Preferences
// dialog's alone, so it is not written here).
void saveVelpackSettings(SettingsStore& store, const VelpackSettings& settings,
                         const std::filesystem::path& programFolder);

// The recent-files list, File1 the newest. Adding puts the path on top: a path already listed
// (exactly, letter case included) moves up, a new one pushes the fifth out.
inline constexpr int kRecentFiles = 5;
std::vector<std::string> recentFiles(const SettingsStore& store);
void addRecentFile(SettingsStore& store, const std::string& path);
// The menu caption of entry i (0-based): "&1. " + path; the item shows only when the path is
// not empty.
std::string recentFileCaption(int i, const std::string& path);

// The Preferences dialog's values, as it reads them from the store and writes them back.
struct PreferencesForm {
    std::string buildPath;
    std::string extractPath;
    bool showFileSelection = true;      // showfsdir
    bool keepPaths = true;              // vmkeeppath
    std::string nativeTemplate;         // xdtmplt
    std::string subjectMetaName;        // catstr
    bool customSubjectName = false;     // cwn
    bool convertWithoutAsking = false;  // cvtconfirm
    bool keepConversionBackup = false;  // keepcvt
    std::string veoTemplate;            // deftmpltfile
    std::string xmlnsVers;
    std::string xmlnsNaa;
    std::string dtdPublicId;
    std::string dtdSystemId;
    std::string localDtd;  // shown only
};
PreferencesForm readPreferences(const SettingsStore& store,
                                const std::filesystem::path& programFolder);

// OK of the Preferences dialog: the checks and writes in their order. Refused: nothing is
// written and the dialog closes; TemplateMissing: what came before the template is written
// and the dialog stays open. `message` is the error box's text.
enum class PreferencesOutcome { Written, Refused, TemplateMissing };
struct PreferencesResult {
    PreferencesOutcome outcome = PreferencesOutcome::Written;
    std::string message;
};
PreferencesResult writePreferences(SettingsStore& store, PreferencesForm form,
                                   const std::filesystem::path& programFolder);

}  // namespace vel::platform
