#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace vel::platform
