/*
 * Moves the program's settings between a SettingsStore and the VelpackSettings and PreferencesForm
 * structures. Absent values are filled with defaults built from the program folder. Flags are
 * stored as the text "1" or "0", and a recent-files list is kept under File1, File2 and so on.
 * foldPathCase lower-cases a folder only on Windows, so the "lower" defaults keep their case
 * elsewhere.
 */
#include "platform/velpack_settings.h"

#include "platform/path_case.h"

namespace vel::platform {

namespace {

// Strips spaces, tabs and line ends from both ends; all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Flags read "1" as on; a missing value takes the default.
bool flag(const SettingsStore& store, std::string_view name, bool absent) {
    // Only exactly "1" is on: "true", " 1" and "2" all read as off, and an absent key gives
    // `absent`.
    const auto value = store.readString(name);
    return value ? *value == "1" : absent;
}

const char* flagText(bool on) {
    return on ? "1" : "0";
}

// The program folder as text, ending in a separator, as the defaults are formed from it.
std::string folderText(const std::filesystem::path& programFolder) {
    std::string folder = programFolder.string();
    // "/opt/vel" becomes "/opt/vel/". An empty folder stays empty, so its defaults become relative
    // names such as "extract/".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return folder;
}

// These names pair by position with kFirstRunValues, so both arrays must keep the same length and
// order.
constexpr const char* kFirstRunNames[] = {
    "Formatted",   "Normalize",       "SaveBackup",       "SaveTextWinPos", "TextWinPosX",
    "TextWinPosY", "TextWinPosWidth", "TextWinPosHeight", "SaveAppWinPos",  "AppWinPosX",
    "AppWinPosY",  "AppWinPosWidth",  "AppWinPosHeight"};
constexpr int kFirstRunValues[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

void ensureFirstRunValues(SettingsStore& store) {
    for (const char* name : kFirstRunNames) {
        // If any one of these names lacks a readable integer, all of them are rewritten, including
        // the ones already set. When all are present nothing is written.
        if (!store.readInt(name)) {
            for (std::size_t i = 0; i < std::size(kFirstRunNames); ++i) {
                store.writeInt(kFirstRunNames[i], kFirstRunValues[i]);
            }
            return;
        }
    }
}

VelpackSettings loadVelpackSettings(const SettingsStore& store,
                                    const std::filesystem::path& programFolder) {
    const std::string folder = folderText(programFolder);
    const std::string lowerFolder = foldPathCase(folder);
    const auto text = [&](std::string_view name, std::string absent) {
        return store.readString(name).value_or(std::move(absent));
    };
    VelpackSettings s;
    // Read as integers: any non-zero number is on, and an absent or non-numeric value takes the
    // default, which is on.
    s.formatted = store.readInt("Formatted").value_or(1) != 0;
    s.normalize = store.readInt("Normalize").value_or(1) != 0;
    // localDtd is never read from the store; it always follows the program folder.
    s.localDtd = lowerFolder + "vers.dtd";
    // The extract default keeps the folder's case, while the build default is folded. A stored
    // empty value passes through here and takes the separator-less forms below.
    s.extractPath = text("epath", folder + "extract/");
    s.buildPath = text("bpath", lowerFolder + "xmlexport/");
    if (s.extractPath.empty()) {
        s.extractPath = lowerFolder + "extract";
    }
    if (s.buildPath.empty()) {
        s.buildPath = lowerFolder + "xmlexport";
    }
    s.keepPaths = flag(store, "vmkeeppath", true);
    s.dtdPublicId = text("dtdpubid", "");
    s.dtdSystemId = text("dtdsysid", "");
    s.xmlnsVers = text("xmlnsvers", "");
    s.xmlnsNaa = text("xmlnsnaa", "");
    s.veoTemplate = text("deftmpltfile", folder + "templates/versrec.xmlt");
    s.nativeTemplate = text("xdtmplt", folder + "templates/xmlpkg.xmlt");
    s.showFileSelection = flag(store, "showfsdir", true);
    // Inverted: anything but "0" means convert without asking / keep the backup.
    s.askBeforeConverting = store.readString("cvtconfirm").value_or("0") == "0";
    s.removeConversionBackup = store.readString("keepcvt").value_or("0") == "0";
    s.subjectMetaName = text("catstr", "Subject");
    s.customSubjectName = flag(store, "cwn", false);
    s.vocabulary = text("vocab", "default");
    // The document vocabulary and schema default to the general values read just above, so these
    // lines must come after them.
    s.documentVocabulary = text("docvocab", s.vocabulary);
    s.schema = text("schema", "");
    s.documentSchema = text("docschema", s.schema);
    s.openExtracted = flag(store, "ooe", false);
    // Unlike the other flags, autosize is left empty when its key is absent instead of taking a
    // default.
    if (const auto autosize = store.readString("autosize")) {
        s.autosize = *autosize == "1";
    }
    s.multiline = flag(store, "multiline", false);
    s.protectName = flag(store, "name", false);
    s.batchOverwrite = flag(store, "BatchOverwrite", true);
    s.batchStopOnError = flag(store, "BatchStopOnError", false);
    return s;
}

void saveVelpackSettings(SettingsStore& store, const VelpackSettings& s,
                         const std::filesystem::path& programFolder) {
    const std::string folder = folderText(programFolder);
    // A blank or whitespace-only template path is saved as the installed template under the
    // unfolded folder. Other values are saved trimmed.
    const auto orDefault = [&](const std::string& value, const char* file) {
        const std::string t = trimmed(value);
        return t.empty() ? folder + file : t;
    };
    store.writeString("localdtd", foldPathCase(folder) + "vers.dtd");
    store.writeString("dtdpubid", s.dtdPublicId);
    store.writeString("dtdsysid", s.dtdSystemId);
    store.writeString("xmlnsvers", s.xmlnsVers);
    store.writeString("xmlnsnaa", s.xmlnsNaa);
    store.writeString("epath", s.extractPath);
    store.writeString("showfsdir", flagText(s.showFileSelection));
    store.writeString("ooe", flagText(s.openExtracted));
    store.writeString("vmkeeppath", flagText(s.keepPaths));
    store.writeString("xdtmplt", orDefault(s.nativeTemplate, "templates/xmlpkg.xmlt"));
    store.writeString("deftmpltfile", orDefault(s.veoTemplate, "templates/versrec.xmlt"));
    store.writeString("BatchOverwrite", flagText(s.batchOverwrite));
    store.writeString("BatchStopOnError", flagText(s.batchStopOnError));
    store.writeString("embeddtd", "0");
    store.writeString("cvtconfirm", s.askBeforeConverting ? "0" : "1");
    store.writeString("keepcvt", s.removeConversionBackup ? "0" : "1");
    // The name is written as "Autosize" but matches the "autosize" read above, since names ignore
    // case. An unset value is saved as off.
    store.writeString("Autosize", flagText(s.autosize.value_or(false)));
    // An empty vocabulary or schema leaves the stored value as it was instead of clearing it.
    if (!s.vocabulary.empty()) {
        store.writeString("vocab", s.vocabulary);
    }
    store.writeString("cwn", flagText(s.customSubjectName));
    store.writeString("catstr", s.subjectMetaName);
    if (!s.schema.empty()) {
        store.writeString("schema", s.schema);
    }
    // An empty document schema or vocabulary is saved as the general one. The key is left
    // untouched only when both are empty.
    const std::string documentSchema = !s.documentSchema.empty() ? s.documentSchema : s.schema;
    if (!documentSchema.empty()) {
        store.writeString("docschema", documentSchema);
    }
    const std::string documentVocabulary =
        !s.documentVocabulary.empty() ? s.documentVocabulary : s.vocabulary;
    if (!documentVocabulary.empty()) {
        store.writeString("docvocab", documentVocabulary);
    }
    store.writeString("multiline", flagText(s.multiline));
    store.writeString("name", flagText(s.protectName));
}

std::vector<std::string> recentFiles(const SettingsStore& store) {
    std::vector<std::string> files;
    // Always returns kRecentFiles entries, with index 0 holding File1; missing slots become empty
    // strings.
    for (int i = 1; i <= kRecentFiles; ++i) {
        files.push_back(store.readString("File" + std::to_string(i)).value_or(""));
    }
    return files;
}

void addRecentFile(SettingsStore& store, const std::string& path) {
    const std::vector<std::string> files = recentFiles(store);
    // found starts at the last slot, so a new path shifts every entry down and drops the last one.
    // A path already listed shifts only the entries above it. With three slots [a,b,c], adding b
    // gives [b,a,c] and adding d gives [d,a,b].
    int found = kRecentFiles;
    for (int i = 1; i <= kRecentFiles; ++i) {
        if (files[i - 1] == path) {
            found = i;
            break;
        }
    }
    for (int i = found; i >= 2; --i) {
        store.writeString("File" + std::to_string(i), files[i - 2]);
    }
    store.writeString("File1", path);
}

std::string recentFileCaption(int i, const std::string& path) {
    // i is zero-based and the caption is one-based, with & marking the access key: 0 and "a.xml"
    // give "&1. a.xml".
    return "&" + std::to_string(i + 1) + ". " + path;
}

PreferencesForm readPreferences(const SettingsStore& store,
                                const std::filesystem::path& programFolder) {
    const std::string lowerFolder = foldPathCase(folderText(programFolder));
    const auto text = [&](std::string_view name, const std::string& absent) {
        const auto value = store.readString(name);
        // Unlike in loadVelpackSettings, an empty stored value takes the default here too, and
        // every path default uses the folded folder.
        return value && !value->empty() ? *value : absent;
    };
    PreferencesForm form;
    form.extractPath = text("epath", lowerFolder + "extract/");
    form.buildPath = text("bpath", lowerFolder + "xmlexport/");
    form.veoTemplate = text("deftmpltfile", lowerFolder + "templates/versrec.xmlt");
    form.nativeTemplate = text("xdtmplt", lowerFolder + "templates/xmlpkg.xmlt");
    form.localDtd = text("localdtd", lowerFolder + "vers.dtd");
    form.dtdPublicId = text("dtdpubid", "");
    form.dtdSystemId = text("dtdsysid", "");
    form.xmlnsVers = text("xmlnsvers", "");
    form.xmlnsNaa = text("xmlnsnaa", "");
    form.subjectMetaName = text("catstr", "Subject");
    form.customSubjectName = flag(store, "cwn", false);
    form.showFileSelection = flag(store, "showfsdir", true);
    form.keepPaths = flag(store, "vmkeeppath", true);
    // These read the raw flags: "1" means convert without asking and keep the backup, the opposite
    // sense of the VelpackSettings fields.
    form.convertWithoutAsking = flag(store, "cvtconfirm", false);
    form.keepConversionBackup = flag(store, "keepcvt", false);
    return form;
}

PreferencesResult writePreferences(SettingsStore& store, PreferencesForm form,
                                   const std::filesystem::path& programFolder) {
    const std::string folder = folderText(programFolder);
    const std::string lowerFolder = foldPathCase(folder);
    // A trailing separator is added so the comparison with the folder text, which ends in one, can
    // match. An empty box becomes a bare separator.
    if (form.extractPath.empty() ||
        (form.extractPath.back() != '/' && form.extractPath.back() != '\\')) {
        form.extractPath += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    // The extract path may not be the program folder itself. The check runs before anything is
    // written, and letters are folded only on Windows, so a path differing from the folder in case
    // alone is refused only there.
    if (foldPathCase(form.extractPath) == lowerFolder) {
        return {PreferencesOutcome::Refused,
                "Extraction directory failure.\nThe Velmora system directory : " + folder +
                    " cannot be used as the extract path."};
    }
    // Writing starts here, so a template refusal below returns after these keys, and perhaps the
    // first template, are already stored.
    store.writeInt("Formatted", 1);
    store.writeInt("Normalize", 1);
    store.writeString("localdtd", lowerFolder + "vers.dtd");
    const auto templateFile = [&](const char* name, const std::string& typed, const char* absent) {
        if (typed.empty()) {
            store.writeString(name, lowerFolder + absent);
            return true;
        }
        std::error_code ec;
        // A typed path must name an existing regular file. A folder or a missing file fails and
        // leaves that key as it was.
        if (!std::filesystem::is_regular_file(typed, ec)) {
            return false;
        }
        store.writeString(name, typed);
        return true;
    };
    // An emptied box means the installed template, which is where the program keeps it.
    if (!templateFile("deftmpltfile", form.veoTemplate, "templates/versrec.xmlt") ||
        !templateFile("xdtmplt", form.nativeTemplate, "templates/xmlpkg.xmlt")) {
        return {PreferencesOutcome::TemplateMissing, "Template File must exist."};
    }
    store.writeString("vmkeeppath", flagText(form.keepPaths));
    store.writeString("dtdpubid", form.dtdPublicId);
    store.writeString("dtdsysid", form.dtdSystemId);
    store.writeString("xmlnsvers", form.xmlnsVers);
    store.writeString("xmlnsnaa", form.xmlnsNaa);
    store.writeString("epath", form.extractPath);
    store.writeString("bpath", form.buildPath);
    store.writeString("showfsdir", flagText(form.showFileSelection));
    store.writeString("embeddtd", "0");
    store.writeString("cwn", flagText(form.customSubjectName));
    const std::string subject = trimmed(form.subjectMetaName);
    // A blank subject name falls back to "Subject".
    store.writeString("catstr", subject.empty() ? "Subject" : subject);
    store.writeString("cvtconfirm", flagText(form.convertWithoutAsking));
    store.writeString("keepcvt", flagText(form.keepConversionBackup));
    return {};
}

}  // namespace vel::platform
