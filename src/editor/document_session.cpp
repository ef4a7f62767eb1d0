/*
 * Keeps the editor's one open document: the XML model, the DTD in force, the temporary files split
 * out of a built package, the map from those files to their entries, and flags that say what kind
 * of document it is. An open goes from openFile or OpenDocumentFile through ConfirmDiscard to
 * openChosen. openChosen runs decideAccess, then LoadDocument and load. load runs kindCheck, which
 * picks the DTD and converts first-generation packages, then either parseInto or loadBuiltPackage,
 * then applyEndTagMarks and setOpenedState. A save goes from save or saveAs through saveChecked
 * and saveQuestions to SaveDocument, which writes through WriteDocument and writeDocumentFrom and
 * then loads the written file again. A failed load always ends in leaveNoDocument, so no
 * half-loaded document stays behind.
 */
#include "editor/document_session.h"

#include <future>
#include <unordered_map>

#include "engine/file_io.h"
#include "engine/package_conversion.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/scope_exit.h"
#include "engine/text_util.h"
#include "platform/disk_space.h"
#include "platform/path_case.h"

namespace fs = std::filesystem;

namespace vel::editor {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

namespace {

// A label and its patterns alternate, separated by '|'; a label's patterns are separated by ';'.
constexpr const char* kOpenFilter =
    "Everything Velmora Opens|*.xmlp;*.xmlt;*.veo;*.veo.zip;*.xml|"
    "Metadata Packages|*.xmlp|Package Template Files|*.xmlt|"
    "VERS Encapsulated Objects|*.veo;*.veo.zip;*.xml|All Files|*";
constexpr const char* kTemplatesFilter = "Package Template Files (*.xmlt)|*.xmlt";
constexpr const char* kPackagesFilter = "Metadata Packages (*.xmlp)|*.xmlp";
constexpr const char* kCopyFilter =
    "VERS Encapsulated Objects (*.veo)|*.veo|Metadata Packages (*.xmlp)|*.xmlp|All files (*.*)|*.*";

constexpr const char* kConversionQuestion =
    "You have selected a package created with an earlier version of Velmora. You must convert "
    "it to the current version in order to open it.\nThe conversion will do the following : "
    "\n\n1. The original package will be backed up.\n\n2. The <meta></meta> section will "
    "become <PackageMetadata></PackageMetadata>.\n\n3. The packaged file will be re-packaged "
    "within a <DocumentEncoding> section.\n\n4. The <FileIdentifier> element within the "
    "<DocumentEncoding><EncodingMetadata> section will contain the name of the package "
    "without the '.xmlp' extension.\n\n5. No other elements will be converted.\n\n6. The newly "
    "converted file will replace the original package.\n\n7. The backed up original package "
    "will be removed. \n\n   (If the option to keep it is not selected in Preferences)\n\nWould "
    "you like to convert it now?";

// ConfirmDiscard uses this to offer building a package instead of saving it.
bool isPackageState(DocumentState state) {
    return state == DocumentState::NewPackage || state == DocumentState::OpenedPackage;
}

std::string lowerExtension(const fs::path& path) {
    return engine::toLower(path.extension().string());
}

// The path with `extension` appended unless it already ends with it (letter case ignored).
fs::path forceExtension(const fs::path& path, std::string_view extension) {
    const std::string text = path.string();
    // The size test keeps substr in range. For example, "report.XMLP" with ".xmlp" is returned
    // unchanged, while "report.xml" becomes "report.xml.xmlp", because only the whole suffix
    // counts.
    if (text.size() >= extension.size() &&
        engine::equalsIgnoreCase(std::string_view(text).substr(text.size() - extension.size()),
                                 extension)) {
        return path;
    }
    return fs::path(text + std::string(extension));
}

// Whether a root element fits the DTD whose first element is `dtdRoot`: exactly, or, for the
// native root, in any letter case. Open and save both ask this.
bool rootFits(std::string_view rootName, std::string_view dtdRoot) {
    // Any other root must match the DTD's root exactly, so a root differing only in case from a
    // non-native DTD root is rejected.
    return rootName == dtdRoot || (engine::equalsIgnoreCase(rootName, engine::tags::kNativeRoot) &&
                                   engine::equalsIgnoreCase(dtdRoot, engine::tags::kNativeRoot));
}

}  // namespace

// Returns the trimmed text of the first comment child of a data element, or an empty string when
// there is none. loadBuiltPackage lowercases it to match the entry against the names of split-out
// files.
std::string includeKey(pugi::xml_node data) {
    for (pugi::xml_node child : data.children()) {
        if (child.type() == pugi::node_comment) {
            return engine::trim(child.value());
        }
    }
    return {};
}

std::string_view stateName(DocumentState state) {
    switch (state) {
        case DocumentState::None:
            return "none";
        case DocumentState::NewPackage:
            return "new package";
        case DocumentState::NewTemplate:
            return "new template";
        case DocumentState::NewVersFile:
            return "new VERS file";
        case DocumentState::NewVeoFileTemplate:
            return "new VEO File template";
        case DocumentState::OpenedPackage:
            return "opened package";
        case DocumentState::OpenedVersFile:
            return "opened VERS file";
        case DocumentState::OpenedTemplate:
            return "opened template";
    }
    // Reached only for a value outside the listed states.
    return "none";
}

DocumentSession::DocumentSession(fs::path programFolder, platform::VelpackSettings& settings,
                                 platform::UserMessages& messages, platform::FileChooser& files,
                                 DocumentViews& views)
    : model(XmlDocument::Options{settings.formatted, settings.normalize}),
      programFolder_(std::move(programFolder)),
      settings_(settings),
      messages_(messages),
      files_(files),
      views_(views) {}

// Both sets of temporary files go with the session, just as load and leaveNoDocument remove them
// before replacing a document.
DocumentSession::~DocumentSession() {
    engine::DeleteEmbeddedTempFiles(embedded);
    engine::DeleteSavedTempFiles(embedded);
}

// Only the model and the included map are reset here. The file name, caption, flags and embedded
// data stay, and leaveNoDocument is the full reset.
void DocumentSession::clearDocument() {
    model.clear();
    included.clear();
}

// Both failures are reported, clear the document and return false, so the caller's load fails
// without a second message about the parse.
bool DocumentSession::parseInto(std::string_view text) {
    try {
        model.loadText(text);
        return true;
    } catch (const DocumentTooDeep& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        clearDocument();
        return false;
    } catch (const XmlParseError& e) {
        // Without a source view the parse error goes straight to showParseError. With one, it is
        // shown there only when the user answers Yes.
        if (!views_.hasSourceView() ||
            messages_.show(MessageKind::Error,
                           "An error occurred while parsing the document.  Would you like to load "
                           "it into the Source View to view the problem?",
                           MessageButtons::YesNo) == MessageAnswer::Yes) {
            views_.showParseError(e.info());
        }
        clearDocument();
        return false;
    }
}

// Loops until the DTD in force fits the sniffed root or the open fails. `kind` is updated in place
// after a conversion, and load then reads isVeo and holdsEmbeddedData from it. Cancel in the
// conversion question throws ECancelConvertPackage out through LoadDocument, and openChosen
// reports it as "Operation cancelled."
bool DocumentSession::kindCheck(const fs::path& path, engine::SniffResult& kind) {
    for (;;) {
        // When the loaded DTD already fits, nothing is reloaded, so opening a second document of
        // the same kind keeps the DTD as it is.
        if (const auto dtdRoot = dtd.RootElementName();
            dtdRoot && rootFits(kind.rootName, *dtdRoot)) {
            return true;
        }
        const std::string root = engine::toLower(kind.rootName);
        if (kind.isVeo || root == "velmorapackage") {
            // vers_ is set before dtd.load because its value chooses which DTD is loaded.
            vers_ = kind.isVeo;
            try {
                dtd.load(vers_, localDtd());
            } catch (const engine::VelError& e) {
                // Say which file is missing or damaged; the open then fails as usual.
                messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
                return false;
            }
            return true;
        }
        // A root that is neither VEO, native nor first-generation ends the open with this message.
        if (root != engine::tags::kFirstGenerationRoot) {
            messages_.show(MessageKind::Error,
                           "The Root element : <" + kind.rootName +
                               "> of the document instance in " + path.string() +
                               " does not match that of a currently supported document type.\nThe "
                               "document cannot be loaded.",
                           MessageButtons::Ok);
            clearDocument();
            return false;
        }
        // With this setting off, the conversion runs without asking. No returns false, which
        // openChosen reports as being unable to open the document.
        if (settings_.askBeforeConverting) {
            const MessageAnswer answer = messages_.show(
                MessageKind::Confirmation, kConversionQuestion, MessageButtons::YesNoCancel);
            if (answer == MessageAnswer::Cancel) {
                throw ECancelConvertPackage();
            }
            if (answer != MessageAnswer::Yes) {
                return false;
            }
        }
        engine::StringListLog log;
        bool converted = false;
        // A conversion that throws counts as not converted, and the log collected so far is still
        // shown.
        try {
            converted = engine::ConvertFirstGenerationPackage(
                path, log, settings_.removeConversionBackup, tempFolder());
        } catch (const engine::VelError&) {
            converted = false;
        }
        views_.showConversionLog(log.lines());
        if (!converted) {
            return false;
        }
        // The converted file is a native package: check its kind again, so that the DTD in
        // force fits it even when another kind was open before.
        kind = engine::SniffPackageFile(path);
    }
}

// Checks free disk space, splits the package into its text and temporary files, checks the
// split-out names, parses the text and then links each split-out file to the entry whose data
// comment names it.
bool DocumentSession::loadBuiltPackage(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto free = platform::freeDiskSpace(programFolder_);
    // The file needs its own size plus 10240 bytes free on the program folder's volume. For
    // example, a 5,000,000-byte package needs 5,010,240 free bytes. The check is skipped when
    // either the size or the free space is unknown.
    if (free && !ec && *free < size + 10240) {
        messages_.show(MessageKind::Error,
                       "There is not enough free disk space on drive: " +
                           platform::volumeOf(programFolder_).string() + " to open " +
                           path.string() + ".",
                       MessageButtons::Ok);
        return false;
    }
    std::string text;
    std::string message;
    try {
        engine::SplitPackage(path, tempFolder(), text, embedded, messages_, message, cancelOpening);
    } catch (const engine::SplitCancelled&) {
        return false;
    } catch (const engine::VelError& e) {
        // The damage is named: which entry, and what was wrong with it, beside the failure.
        std::string damage = message.empty() ? std::string(e.what()) : message;
        for (const auto& pair : embedded.names) {
            if (!engine::startsWith(pair.name, engine::tags::kFileKeyPrefix) &&
                !pair.name.empty()) {
                damage += "\n" + pair.name;
                if (!pair.value.empty()) {
                    damage += " (" + pair.value + ")";
                }
            }
        }
        damage += "\nPackage: " + path.string();
        messages_.show(MessageKind::Error, damage, MessageButtons::Ok);
        return false;
    }
    // With no text, applyEndTagMarks returns at once because there is no root, and setOpenedState
    // returns because the model is empty.
    if (text.empty()) {
        messages_.show(MessageKind::Error, message, MessageButtons::Ok);
        return true;  // the open completes with an empty document
    }
    // Only the first name without the file-key prefix is asked about. Yes stops the loop and the
    // load goes on. No, Cancel or a missing source view fails the open.
    for (const auto& pair : embedded.names) {
        if (!engine::startsWith(pair.name, engine::tags::kFileKeyPrefix)) {
            const std::string entry = pair.value.empty() ? pair.name : pair.name + "=" + pair.value;
            if (!views_.hasSourceView() ||
                messages_.show(MessageKind::Error,
                               "Package Data appears to be corrupt.  Invalid file name found.\n" +
                                   entry + "\nLoad anyway?",
                               MessageButtons::YesNoCancel) != MessageAnswer::Yes) {
                return false;
            }
            break;
        }
    }
    if (!parseInto(text)) {
        return false;
    }
    const char* entryName = vers_ ? "vers:Encoding" : "DocumentEncoding";
    const char* dataName = vers_ ? "vers:DocumentData" : "DocumentData";
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node node : descendants(model.documentElement())) {
        if (node.type() == pugi::node_element && std::string_view(node.name()) == entryName) {
            entries.push_back(node);
        }
    }
    // Only the names, caption and embedded data are reset here. load then returns false, and
    // LoadDocument's leaveNoDocument resets the flags and deletes the temporary files.
    if (entries.empty()) {
        messages_.show(MessageKind::Error,
                       std::string("Package Data appears to be corrupt. No <") + entryName +
                           "> elements found.",
                       MessageButtons::Ok);
        clearDocument();
        fileName_.clear();
        caption_ = "Velmora";
        embedded.data.clear();
        embedded.names.clear();
        return false;
    }
    // Each entry's key, once: a package may carry thousands of files.
    std::unordered_map<std::string, pugi::xml_node> entryByKey;
    // Entries without a data child are left out. emplace keeps the first entry when two keys are
    // equal once lowercased.
    for (pugi::xml_node entry : entries) {
        const pugi::xml_node data = entry.child(dataName);
        if (data) {
            entryByKey.emplace(engine::toLower(includeKey(data)), entry);
        }
    }
    // Matching ignores letter case on both sides. A split-out file whose name has no entry is not
    // added to the included map.
    for (const auto& pair : embedded.names) {
        const auto found = entryByKey.find(engine::toLower(pair.name));
        if (found != entryByKey.end()) {
            included.add(carriedFileReference(pair.value), found->second);
        }
    }
    return true;
}

// With a null node the whole document is marked. A document without a root is left as it is.
void DocumentSession::applyEndTagMarks(pugi::xml_node node) {
    const pugi::xml_node root = model.documentElement();
    if (!root) {
        return;
    }
    if (!node) {
        node = root;
    }
    // Each answer searches the whole DTD: asked once per element name, not once per element of
    // a package that may carry thousands of entries.
    std::unordered_map<std::string_view, bool> byName;
    const auto mark = [&](pugi::xml_node element) {
        if (element.type() != pugi::node_element) {
            return;
        }
        if (element == root) {
            // The root is asked with the second argument true and is not cached, so its answer is
            // never reused for a nested element of the same name.
            model.setExplicitEndTag(root, dtd.needsExplicitEndTag(root.name(), true));
            return;
        }
        // try_emplace puts in a false placeholder, and the DTD is asked only when the name is new.
        // For example, 3,000 elements named vers:Encoding cost one DTD query.
        const auto [known, added] = byName.try_emplace(element.name(), false);
        if (added) {
            known->second = dtd.needsExplicitEndTag(element.name(), false);
        }
        model.setExplicitEndTag(element, known->second);
    };
    mark(node);
    for (pugi::xml_node below : descendants(node)) {
        mark(below);
    }
}

void DocumentSession::setOpenedState() {
    // An untitled document, such as a template copy, keeps the state that startNewDocument gave
    // it.
    if (model.empty() || untitled_) {
        return;
    }
    if (readOnly_) {
        state_ = vers_ ? DocumentState::OpenedVersFile : DocumentState::OpenedPackage;
        packageFile_ = false;
        return;
    }
    if (templateFlag_) {
        state_ = DocumentState::OpenedTemplate;
        return;
    }
    if (!vers_) {
        state_ = DocumentState::OpenedPackage;
        packageFile_ = true;
        return;
    }
    bool hasRecord = false;
    bool hasFile = false;
    for (pugi::xml_node node : descendants(model.documentElement())) {
        hasRecord = hasRecord || std::string_view(node.name()) == "vers:Record";
        hasFile = hasFile || std::string_view(node.name()) == "vers:File";
    }
    // For example, a VERS document holding both vers:Record and vers:File is a package, one with
    // only vers:File is a VERS file, and one with neither is a template.
    state_ = hasRecord ? DocumentState::OpenedPackage
             : hasFile ? DocumentState::OpenedVersFile
                       : DocumentState::OpenedTemplate;
    packageFile_ = hasRecord;
}

// Each path calls modelRebuilt once after modelAboutToBeRebuilt, including the path that rethrows.
// A failed or throwing load always leaves no document.
bool DocumentSession::LoadDocument(const fs::path& path) {
    views_.modelAboutToBeRebuilt();
    bool loaded = false;
    try {
        loaded = load(path);
    } catch (...) {
        leaveNoDocument();  // any other error leaves no half-loaded document, and goes on up
        views_.modelRebuilt();
        throw;
    }
    if (!loaded) {
        leaveNoDocument();
    }
    views_.modelRebuilt();
    return loaded;
}

bool DocumentSession::load(const fs::path& path) {
    // Temporary files from the previous document are removed before anything else, even when the
    // new path then proves not to exist.
    engine::DeleteEmbeddedTempFiles(embedded);
    engine::DeleteSavedTempFiles(embedded);
    embedded.data.clear();
    embedded.names.clear();
    clearDocument();
    std::error_code ec;
    fs::create_directories(tempFolder(), ec);
    if (!fs::exists(path, ec)) {
        return false;
    }
    // An untitled document, such as a template copy, keeps its empty name and caption.
    if (!untitled_) {
        fileName_ = platform::foldPathCase(path.string());
        caption_ = "Velmora - " + fileName_;
    }
    engine::SniffResult kind = engine::SniffPackageFile(path);
    if (settings_.removeConversionBackup &&
        engine::toLower(kind.rootName) != engine::tags::kFirstGenerationRoot) {
        // Backups are removed after a conversion, so one left here means a conversion was
        // stopped after the new package took the original's place.
        for (const fs::path& backup : engine::conversionBackupsOf(path)) {
            messages_.show(
                MessageKind::Information,
                "A backup from an earlier conversion is still at: " + backup.string() + ".",
                MessageButtons::Ok);
        }
    }
    if (!kindCheck(path, kind)) {
        return false;
    }
    vers_ = kind.isVeo;
    // Templates, read-only objects and files without embedded data are parsed as they are. Only a
    // built package goes through the split.
    if (templateFlag_ || readOnly_ || !kind.holdsEmbeddedData) {
        if (!parseInto(engine::readWholeFile(path))) {
            return false;
        }
    } else if (!loadBuiltPackage(path)) {
        return false;
    }
    applyEndTagMarks();
    setOpenedState();
    return true;
}

// The full reset: temporary files, model, name, caption and every state flag. LoadDocument relies
// on it after each failed load.
void DocumentSession::leaveNoDocument() {
    engine::DeleteEmbeddedTempFiles(embedded);
    engine::DeleteSavedTempFiles(embedded);
    embedded.data.clear();
    embedded.names.clear();
    clearDocument();
    fileName_.clear();
    caption_ = "Velmora";
    state_ = DocumentState::None;
    untitled_ = false;
    packageFile_ = false;
    templateFlag_ = false;
    vers_ = false;
    modified_ = false;
    metadataChanged_ = false;
    readOnly_ = false;
}

// The model is not cleared here, and both template kinds set templateFlag_.
void DocumentSession::startNewDocument(DocumentState state, bool vers) {
    fileName_.clear();
    state_ = state;
    untitled_ = true;
    vers_ = vers;
    readOnly_ = false;
    templateFlag_ =
        state == DocumentState::NewTemplate || state == DocumentState::NewVeoFileTemplate;
    packageFile_ = state == DocumentState::NewPackage;
}

// Reports whether `command` edited the document without losing an earlier edit. For example, if
// modified_ was true and the command makes no edit, this returns false and modified_ is true again
// afterwards. ScopeExit restores it even when the command throws.
bool DocumentSession::editsDuring(const std::function<void()>& command) {
    const bool before = modified_;
    modified_ = false;
    const auto restore = engine::ScopeExit([&] { modified_ = modified_ || before; });
    command();
    return modified_;
}

void DocumentSession::treatAsTemplate() {
    templateFlag_ = true;
    packageFile_ = false;
}

// untitled_ is cleared and state_ set to None; the loaded model and file name are not changed
// here.
void DocumentSession::noteBuildCompleted() {
    untitled_ = false;
    state_ = DocumentState::None;
    metadataChanged_ = false;
}

// Must run before LoadDocument, because load reads readOnly_ and templateFlag_ to decide how to
// parse.
void DocumentSession::decideAccess(const fs::path& path) {
    state_ = DocumentState::None;
    untitled_ = false;
    readOnly_ = false;
    try {
        readOnly_ = opensReadOnly && opensReadOnly(path);
    } catch (const std::exception&) {
        readOnly_ = false;  // the open itself reports what is wrong with the file
    }
    // A read-only object is neither a template nor a package definition of ours, and a VEO is
    // never a template: what it is comes from its content.
    const std::string extension = lowerExtension(path);
    // The extension is lowercased first. So "a.XMLT" and "a.xml" open as templates, "a.XMLP" and
    // "a.veo" as package files, and a read-only object as neither.
    templateFlag_ = !readOnly_ && extension != ".xmlp" && extension != ".veo";
    packageFile_ = !readOnly_ && !templateFlag_;
}

bool DocumentSession::openWithoutModel(const fs::path& path) {
    bool withoutModel = false;
    try {
        // An empty opensWithoutModel hook means every file goes through the model.
        withoutModel = opensWithoutModel && opensWithoutModel(path);
    } catch (const std::exception&) {
        withoutModel = false;  // the open itself reports what is wrong with the file
    }
    if (!withoutModel) {
        return false;
    }
    // Such a file leaves an empty model with only a name, a caption and the read-only flag.
    leaveNoDocument();
    fileName_ = platform::foldPathCase(path.string());
    caption_ = "Velmora - " + fileName_;
    readOnly_ = true;
    views_.documentOpened(path);
    return true;
}

CommandResult DocumentSession::openChosen(const fs::path& path) {
    if (openWithoutModel(path)) {
        return {Outcome::Done};
    }
    decideAccess(path);
    bool cancelled = false;
    bool ok = false;
    try {
        ok = LoadDocument(path);
    } catch (const ECancelConvertPackage&) {
        cancelled = true;
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        modified_ = false;
        metadataChanged_ = false;
        views_.documentOpened(path);
        return {Outcome::Done};
    }
    if (cancelled) {
        messages_.show(MessageKind::Information, "Operation cancelled.", MessageButtons::Ok);
    } else {
        messages_.show(MessageKind::Error, "Unable to open the specified document.",
                       MessageButtons::Ok);
    }
    return {Outcome::Failed};
}

CommandResult DocumentSession::openFile() {
    if (!ConfirmDiscard(false)) {
        return {Outcome::Cancelled};
    }
    // The last folder is remembered only in this session object; the first open uses the build
    // path setting.
    const fs::path folder =
        lastOpenFolder_.empty() ? fs::path(settings_.buildPath) : lastOpenFolder_;
    const auto path = files_.chooseOpenFile("", kOpenFilter, folder);
    if (!path) {
        return {Outcome::Cancelled};
    }
    lastOpenFolder_ = path->parent_path();
    return openChosen(*path);
}

CommandResult DocumentSession::OpenDocumentFile(const fs::path& path, OpenAs as) {
    // This path skips ConfirmDiscard and decideAccess, so the flags set by startNewDocument stay
    // in force.
    if (as == OpenAs::TemplateCopy) {
        // The new document's kind is already set; the template gives only its text, and the
        // document stays untitled.
        return {LoadDocument(path) ? Outcome::Done : Outcome::Failed};
    }
    if (!ConfirmDiscard(false)) {
        return {Outcome::Cancelled};
    }
    return openChosen(path);
}

bool DocumentSession::closeQuery() {
    try {
        // An exception from a save started by the question is shown, and the close is refused.
        return ConfirmDiscard(true);
    } catch (const std::exception& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return false;
    }
}

bool DocumentSession::ConfirmDiscard(bool closing) {
    // Nothing can be lost with no model, a read-only object or no edits. A metadata change counts
    // only for non-VERS documents.
    if (model.empty() || readOnly_ || !(modified_ || (!vers_ && metadataChanged_))) {
        return true;
    }
    std::string first;
    switch (state_) {
        case DocumentState::None:
            first = "New File has changed.";
            break;
        case DocumentState::NewPackage:
            first = "New Package has changed.";
            break;
        case DocumentState::NewTemplate:
        case DocumentState::NewVeoFileTemplate:
            first = "New Template has changed.";
            break;
        case DocumentState::NewVersFile:
            first = "New VERS File has changed.";
            break;
        case DocumentState::OpenedPackage:
            first = "Package " + fileName_ + " has changed.";
            break;
        case DocumentState::OpenedVersFile:
            first = "VERS File " + fileName_ + " has changed.";
            break;
        case DocumentState::OpenedTemplate:
            first = "Template " + fileName_ + " has changed.";
            break;
    }
    // A package is built, not saved, so only Yes goes on. No shows how to build and returns false,
    // and Cancel returns false.
    if (isPackageState(state_)) {
        const std::string second = closing
                                       ? "Do you want to close without building the package?"
                                       : "Do you want to continue without building the package?";
        const MessageAnswer answer = messages_.show(MessageKind::Warning, first + "\n" + second,
                                                    MessageButtons::YesNoCancel);
        if (answer == MessageAnswer::No) {
            messages_.show(MessageKind::Information, "Select Build Package from the File Menu.",
                           MessageButtons::Ok);
        }
        return answer == MessageAnswer::Yes;
    }
    const MessageAnswer answer =
        messages_.show(MessageKind::Confirmation, first + "\nDo you want to save the changes?",
                       MessageButtons::YesNoCancel);
    if (answer == MessageAnswer::Yes) {
        // An untitled document needs a name, so Save As is used. The save's result decides whether
        // the caller goes on.
        return static_cast<bool>(untitled_ ? saveAs() : save());
    }
    return answer == MessageAnswer::No;
}

// Templates go under the program folder's templates folder and packages under the build path. The
// folder is created first, and errors there are ignored.
std::optional<fs::path> DocumentSession::chooseSaveName(bool templates, const std::string& name) {
    std::error_code ec;
    const fs::path folder =
        templates ? programFolder_ / "templates" : fs::path(settings_.buildPath);
    fs::create_directories(folder, ec);
    const auto path = files_.chooseSaveFile("", templates ? kTemplatesFilter : kPackagesFilter,
                                            name.empty() ? folder : folder / name);
    if (!path) {
        return std::nullopt;
    }
    return forceExtension(*path, templates ? ".xmlt" : ".xmlp");
}

// Returns a result when the save ends here, or nullopt when saveChecked should go on to write. A
// package file can only be saved this way as a template, under a new name chosen in the templates
// folder.
std::optional<CommandResult> DocumentSession::saveQuestions(bool saveAs) {
    if (model.empty()) {
        messages_.show(MessageKind::Error, "No document loaded.", MessageButtons::Ok);
        return CommandResult{Outcome::Failed};
    }
    if (!vers_ && metadataChanged_) {
        const MessageAnswer answer = messages_.show(
            MessageKind::Confirmation,
            "The <PackageMetadata> has changed.  Would you like to apply the changes back to the "
            "document?",
            MessageButtons::YesNoCancel);
        if (answer == MessageAnswer::Cancel) {
            return CommandResult{Outcome::Cancelled};
        }
        if (answer == MessageAnswer::Yes) {
            views_.applyPackageMetadata();
        }
    }
    if (!packageFile_) {
        return std::nullopt;
    }
    // The wording depends on whether files were split out of the opened package, because those are
    // lost in a template.
    const std::string question =
        embedded.names.empty()
            ? "This is intended to be a package file. \nThis option will enable you to save the "
              "package definition as a template.\nDo you wish to save this package definition as "
              "a template?"
            : "This is a package file. \nSaving it this way will cause the package to no longer "
              "have the files.\nThis option will enable you to save the package definition as a "
              "template.\nDo you wish to save this package definition as a template?";
    const MessageAnswer answer =
        messages_.show(MessageKind::Warning, question, MessageButtons::YesNoCancel);
    // No and Cancel both end as Cancelled. Save As with No also points to Create Package.
    if (answer == MessageAnswer::No && saveAs) {
        messages_.show(MessageKind::Error, "You must use Create Package to save packages.",
                       MessageButtons::Ok);
    }
    if (answer != MessageAnswer::Yes) {
        return CommandResult{Outcome::Cancelled};
    }
    const auto path =
        chooseSaveName(true, untitled_ ? std::string() : fs::path(fileName_).filename().string());
    if (!path) {
        return CommandResult{Outcome::Cancelled};
    }
    // Set before writing, so WriteDocument leaves out the entry elements and the reload parses the
    // file as a template. They stay set even if the save fails.
    packageFile_ = false;
    templateFlag_ = true;
    return CommandResult{SaveDocument(*path) ? Outcome::Done : Outcome::Failed};
}

CommandResult DocumentSession::saveChecked(bool saveAs) {
    if (const auto ended = saveQuestions(saveAs)) {
        return *ended;
    }
    std::optional<fs::path> path;
    // Only a plain Save of a titled document writes back to its own name. Otherwise a name is
    // chosen; for example, Save As of a VERS document that is not a template uses the packages
    // filter and forces ".xmlp".
    if (!saveAs && !fileName_.empty() && !untitled_) {
        path = fs::path(fileName_);
    } else {
        // Save As keeps VERS documents as packages and makes everything else a template.
        path = chooseSaveName(saveAs ? (templateFlag_ || !vers_) : templateFlag_, "");
        if (!path) {
            return {Outcome::Cancelled};
        }
    }
    return {SaveDocument(*path) ? Outcome::Done : Outcome::Failed};
}

// Returns true, after telling the user, when the document is read-only, so that save and saveAs
// fail before any question.
bool DocumentSession::refuseReadOnly() {
    if (!readOnly_) {
        return false;
    }
    messages_.show(MessageKind::Error, kReadOnly, MessageButtons::Ok);
    return true;
}

CommandResult DocumentSession::save() {
    if (refuseReadOnly()) {
        return {Outcome::Failed};
    }
    // Any exception from the questions, the dialog or the write is shown and becomes Failed.
    try {
        return saveChecked(false);
    } catch (const std::exception& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return {Outcome::Failed};
    }
}

CommandResult DocumentSession::saveAs() {
    if (refuseReadOnly()) {
        return {Outcome::Failed};
    }
    try {
        return saveChecked(true);
    } catch (const std::exception& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return {Outcome::Failed};
    }
}

// Without a path, the document's own file name is the target.
bool DocumentSession::SaveDocument(const std::optional<fs::path>& path) {
    const fs::path target = path ? *path : fs::path(fileName_);
    try {
        if (!WriteDocument(target)) {
            return false;
        }
    } catch (const engine::VelError& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return false;
    }
    // untitled_ is cleared before the reload, so load takes the target as the file name and
    // caption. The model then shows what was written. modified_ is cleared even when that reload
    // fails.
    untitled_ = false;
    const bool ok = LoadDocument(target);
    modified_ = false;
    return ok;
}

// `written` is set only when the copy was written. The copy goes through writeDocumentFrom, not
// WriteDocument, so neither the read-only refusal nor the template stripping applies.
CommandResult DocumentSession::saveUnsignedCopy(fs::path& written) {
    try {
        if (model.empty()) {
            messages_.show(MessageKind::Error, "No document loaded.", MessageButtons::Ok);
            return {Outcome::Failed};
        }
        // The name is taken as chosen: the copy is an object like the original, whatever its
        // extension.
        const auto path = files_.chooseSaveFile("", kCopyFilter, fs::path(settings_.buildPath));
        if (!path) {
            return {Outcome::Cancelled};
        }
        std::error_code ec;
        // The open file is never overwritten. A new name that does not exist yet compares as not
        // equivalent, and so does a failed comparison.
        if (!fileName_.empty() && fs::equivalent(*path, fs::path(fileName_), ec)) {
            messages_.show(MessageKind::Error, kReadOnly, MessageButtons::Ok);
            return {Outcome::Failed};
        }
        // The copy is the object as it was read, less its signatures: nothing the window shows
        // (such as package metadata) is added to it.
        XmlDocument copy;
        model.copyTo(copy);
        pugi::xml_node root = copy.documentElement();
        // Every signature block directly under the root is removed; blocks deeper down are kept.
        for (const char* name : {"vers:SignatureBlock", "vers:LockSignatureBlock"}) {
            while (pugi::xml_node block = root.child(name)) {
                root.remove_child(block);
            }
        }
        if (!writeDocumentFrom(copy, *path)) {
            messages_.show(MessageKind::Error,
                           "The copy cannot be written to " + path->string() + ".",
                           MessageButtons::Ok);
            return {Outcome::Failed};
        }
        written = *path;
        return {Outcome::Done};
    } catch (const std::exception& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return {Outcome::Failed};
    }
}

bool DocumentSession::WriteDocument(const fs::path& path) {
    // SaveDocument catches this and shows the message.
    if (readOnly_) {
        throw engine::VelError(std::string(kReadOnly));
    }
    // A template carries no file entries: they are left out of a copy, so the open document
    // keeps them and nothing in the text is mistaken for one.
    XmlDocument stripped;
    const XmlDocument* source = &model;
    const std::string_view entryName = vers_ ? "vers:Encoding" : "DocumentEncoding";
    // Copied only when there is something to leave out: a large template has no entries.
    if (templateFlag_ && model.documentElement() &&
        model.documentElement().find_node([entryName](pugi::xml_node n) {
            return n.type() == pugi::node_element && entryName == n.name();
        })) {
        model.copyTo(stripped);
        removeElementsNamed(stripped.documentElement(), entryName);
        source = &stripped;
    }
    return writeDocumentFrom(*source, path);
}

bool DocumentSession::writeDocumentFrom(const XmlDocument& from, const fs::path& path) {
    // With no DTD loaded nothing is written, and false is returned.
    const auto root = dtd.RootElementName();
    if (!root) {
        return false;
    }
    const XmlDocument* source = &from;
    const pugi::xml_node element = source->documentElement();
    if (!element || !rootFits(element.name(), *root)) {
        throw engine::VelError("Invalid document.\n Cannot locate root element : " + *root);
    }
    pugi::xml_node doctypeNode;
    // Only nodes before the root element are searched, so a doctype is never taken from inside the
    // body.
    for (pugi::xml_node n = source->dom().first_child(); n != element; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            doctypeNode = n;
            break;
        }
    }
    // The prolog is what comes before the doctype or, when there is none, before the root. The
    // body is the root element.
    std::string prolog =
        source->serializeNodes(source->dom().first_child(), doctypeNode ? doctypeNode : element);
    const std::string body = source->serializeNodes(element, {});
    std::string doctype;
    if (doctypeNode) {
        doctype = source->serializeNodes(doctypeNode, element);
        // In a VERS document an empty internal subset is removed. For example, `<!DOCTYPE R SYSTEM
        // "d.dtd" [ ]>` becomes `<!DOCTYPE R SYSTEM "d.dtd">`, because blanks before '[' are cut
        // too. A subset with content is kept as it is.
        if (vers_) {
            const std::size_t open = doctype.find('[');
            const std::size_t close = open == std::string::npos ? open : doctype.find(']', open);
            if (close != std::string::npos) {
                std::string subset;
                for (char c : doctype.substr(open, close - open + 1)) {
                    if (!engine::isBlankChar(c)) {
                        subset += c;
                    }
                }
                if (subset == "[]") {
                    std::size_t cut = open;
                    while (cut > 0 && engine::isBlankChar(doctype[cut - 1])) {
                        --cut;
                    }
                    doctype.erase(cut, close + 1 - cut);
                }
            }
        }
    } else if (vers_ && (!settings_.dtdPublicId.empty() || !settings_.dtdSystemId.empty())) {
        doctype = "<!DOCTYPE " + *root;
        if (!settings_.dtdPublicId.empty()) {
            doctype += " PUBLIC \"" + settings_.dtdPublicId + "\"";
            if (!settings_.dtdSystemId.empty()) {
                doctype += " \"" + settings_.dtdSystemId + "\"";
            }
        } else {
            doctype += " SYSTEM \"" + settings_.dtdSystemId + "\"";
        }
        doctype += ">";
    }
    // Trailing line ends are cut so that each piece is followed by exactly one CRLF.
    const auto withoutLineEnd = [](std::string piece) {
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) {
            piece.pop_back();
        }
        return piece;
    };
    const std::string text =
        withoutLineEnd(prolog) + "\r\n" + withoutLineEnd(doctype) + "\r\n" + body + "\r\n";
    // Never put in place a file that this program could not open again. The text is read back
    // while it is written beside the target, so a large document costs little more than its
    // write; a device or a pipe takes the text as it comes, so it is checked before.
    const auto unreadable = [&path](const std::string& why) {
        return engine::VelError("The document cannot be written to " + path.string() +
                                ": the text would not read back.\n" + why);
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A failed status or a target that does not exist yet goes the usual way, checked while it is
    // written.
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        if (const std::string why = whyUnreadable(text); !why.empty()) {
            throw unreadable(why);
        }
    }
    // `text` is captured by reference. The future from std::async waits for the check when it is
    // destroyed, which happens before `text` is, so an early throw from the write cannot leave the
    // check reading freed text.
    std::future<std::string> check =
        std::async(std::launch::async, [&text] { return whyUnreadable(text); });
    try {
        engine::ReplacingOutputFile out(path);
        out.file().write(text);
        // commit is reached only when the read-back found nothing wrong; an unreadable text throws
        // before it.
        if (const std::string why = check.get(); !why.empty()) {
            throw unreadable(why);
        }
        out.commit();
    } catch (const engine::IoError&) {
        return false;
    }
    return true;
}

}  // namespace vel::editor
