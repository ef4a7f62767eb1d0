#include "platform/velpack_settings.h"

#include "platform/path_case.h"

namespace vel::platform {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Flags read "1" as on; a missing value takes the default.
bool flag(const SettingsStore& store, std::string_view name, bool absent) {
    const auto value = store.readString(name);
    return value ? *value == "1" : absent;
}

const char* flagText(bool on) {
    return on ? "1" : "0";
}

// The program folder as text, ending in a separator, as the defaults are formed from it.
std::string folderText(const std::filesystem::path& programFolder) {
    std::string folder = programFolder.string();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return folder;
}

constexpr const char* kFirstRunNames[] = {
    "Formatted",   "Normalize",       "SaveBackup",       "SaveTextWinPos", "TextWinPosX",
    "TextWinPosY", "TextWinPosWidth", "TextWinPosHeight", "SaveAppWinPos",  "AppWinPosX",
    "AppWinPosY",  "AppWinPosWidth",  "AppWinPosHeight"};
constexpr int kFirstRunValues[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

void ensureFirstRunValues(SettingsStore& store) {
    for (const char* name : kFirstRunNames) {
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
    s.formatted = store.readInt("Formatted").value_or(1) != 0;
    s.normalize = store.readInt("Normalize").value_or(1) != 0;
    s.localDtd = lowerFolder + "vers.dtd";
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
    s.documentVocabulary = text("docvocab", s.vocabulary);
    s.schema = text("schema", "");
    s.documentSchema = text("docschema", s.schema);
    s.openExtracted = flag(store, "ooe", false);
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
    store.writeString("Autosize", flagText(s.autosize.value_or(false)));
    if (!s.vocabulary.empty()) {
        store.writeString("vocab", s.vocabulary);
    }
    store.writeString("cwn", flagText(s.customSubjectName));
    store.writeString("catstr", s.subjectMetaName);
    if (!s.schema.empty()) {
        store.writeString("schema", s.schema);
    }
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

}  // namespace vel::platform
