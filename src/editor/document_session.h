#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/dtd_model.h"
#include "editor/included_files.h"
#include "editor/xml_document.h"
#include "engine/errors.h"
#include "engine/package_sniffer.h"
#include "engine/package_splitter.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

namespace vel::editor {

enum class DocumentState {
    None = -1,
    NewPackage = 0,
    NewTemplate = 1,
    NewVersFile = 2,
    NewVeoFileTemplate = 3,
    OpenedPackage = 4,
    OpenedVersFile = 5,
    OpenedTemplate = 6,
};

// What a command that asks the user came to: done, stopped by the user (a question answered
// so, a dialog cancelled), or failed (its messages already shown).
enum class Outcome { Done, Cancelled, Failed };
struct CommandResult {
    Outcome outcome = Outcome::Failed;
    explicit operator bool() const { return outcome == Outcome::Done; }
    bool operator==(Outcome other) const { return outcome == other; }
};

// The include comment's key in a data element: the trimmed text of its comment.
std::string includeKey(pugi::xml_node data);

// "none", "new package", ... "opened template".
std::string_view stateName(DocumentState state);

// The user cancelled the conversion of a first-generation package.
class ECancelConvertPackage : public engine::VelError {
  public:
    ECancelConvertPackage() : VelError("Package conversion cancelled.") {}
};

// What the window shows for the document; each has a default that does nothing.
class DocumentViews {
  public:
    virtual ~DocumentViews() = default;
    // The conversion log, in the View window and then in the processing log.
    virtual void showConversionLog(const std::vector<std::string>& /*lines*/) {}
    // A parse error the user asked to see: the text that was parsed and where it failed.
    virtual void showParseError(const ParseErrorInfo& /*error*/) {}
    // False where there is no Source view to offer: a parse error then goes straight to
    // showParseError, without the question.
    virtual bool hasSourceView() const { return true; }
    // Writes the metadata grid into PackageMetadata (the Normal tab's Apply).
    virtual void applyPackageMetadata() {}
    // The same before a build of a native package, without any message.
    virtual void applyPackageMetadataForBuild() {}
    // A document was opened from a file the user chose (recent files, tabs, lists).
    virtual void documentOpened(const std::filesystem::path& /*path*/) {}
    // The model is about to be cleared and refilled (open, reload after a save, failed open):
    // views drop every node handle they hold now, and fill again after modelRebuilt.
    virtual void modelAboutToBeRebuilt() {}
    virtual void modelRebuilt() {}
};

// The open document of the editor and its whole life: open, convert, split, save, templates
// and the unsaved-changes questions. Windows call it and show what it leaves.
class DocumentSession {
  public:
    DocumentSession(std::filesystem::path programFolder, platform::VelpackSettings& settings,
                    platform::UserMessages& messages, platform::FileChooser& files,
                    DocumentViews& views);
    ~DocumentSession();

    // The document's parts: its tree, the DTD in force, the files it carries and their rows.
    XmlDocument model;
    DtdView dtd;
    engine::EmbeddedFiles embedded;
    IncludedFileList included;
    // Whether a file opens read-only (an object signed by another program); asked at open.
    std::function<bool(const std::filesystem::path&)> opensReadOnly;
    // Whether a file is no document of the editor's but one the window shows read-only by
    // itself (a VERS V3 object, a zip): it opens with no model, under its name.
    std::function<bool(const std::filesystem::path&)> opensWithoutModel;
    // Asked between the entries of a built package while it is opened; a yes stops the open,
    // which then fails and leaves no data files behind.
    std::function<bool()> cancelOpening;

    // What the document is. Only the session's own operations change these.
    // Full path (lower-cased where names ignore case); empty while untitled.
    const std::string& fileName() const { return fileName_; }
    DocumentState state() const { return state_; }
    bool untitled() const { return untitled_; }
    bool packageFile() const { return packageFile_; }
    bool templateFlag() const { return templateFlag_; }
    bool vers() const { return vers_; }
    bool modified() const { return modified_; }
    bool metadataChanged() const { return metadataChanged_; }
    // Nothing writes a read-only document: not Save, the close question, Save As, a build or
    // Apply Changes. Only an unsigned copy leaves it, under another name.
    bool readOnly() const { return readOnly_; }
    const std::string& caption() const { return caption_; }

    // An edit of the document, or the undo stack reaching (or leaving) the saved state.
    void noteEdited() { modified_ = true; }
    void noteUndoPosition(bool atSavedState) { modified_ = !atSavedState; }
    // Runs a command and answers whether it edited the document; an earlier edit stays noted.
    bool editsDuring(const std::function<void()>& command);
    // The metadata grid was edited (ignored for a read-only object, which takes none), or its
    // values were applied to the document or thrown away.
    void noteMetadataEdited() { metadataChanged_ = !readOnly_; }
    void noteMetadataSettled() { metadataChanged_ = false; }
    // Starts an untitled document of a new kind, before its text is made or its template
    // opened: the package and template flags follow from the state.
    void startNewDocument(DocumentState state, bool vers);
    // The title a new document shows until it is saved.
    void setNewDocumentCaption(std::string caption) { caption_ = std::move(caption); }
    // The document is written as a template from now on (a definition saved as one).
    void treatAsTemplate();
    // A build of the document: the package it writes is the file the document now stands for,
    // the package holds its edits, and a completed build leaves no new or changed state.
    void noteBuildTarget(const std::filesystem::path& package) { fileName_ = package.string(); }
    void noteWrittenToPackage() { modified_ = false; }
    void noteBuildCompleted();

    // Opening, by one path: the unsaved-changes question (unless the document is being
    // replaced by a template), the access the file gets, the load, and the flags and views of
    // an opened document. Cancelled when the question or the file dialog stopped it (the open
    // document stays); Failed leaves no document, its messages already shown.
    enum class OpenAs {
        Document,      // the file itself, named in the title and saved over
        TemplateCopy,  // a new untitled document made from a template (startNewDocument
                       // first); throws ECancelConvertPackage when a conversion is cancelled
    };
    CommandResult OpenDocumentFile(const std::filesystem::path& path, OpenAs as = OpenAs::Document);
    // The same with the file dialog.
    CommandResult openFile();
    // The unsaved-changes question; true to go on.
    bool ConfirmDiscard(bool closing);
    // Save and Save As never throw: an error is shown and the result is Failed.
    CommandResult save();
    CommandResult saveAs();
    bool SaveDocument(const std::optional<std::filesystem::path>& path = std::nullopt);
    // Writes the document with its DOCTYPE, without entries for a template. Throws
    // engine::VelError "Invalid document." when the document element does not fit the DTD's
    // root, and another engine::VelError when the text would not read back; nothing is
    // written then.
    bool WriteDocument(const std::filesystem::path& path);
    // The same for another document, written as this one would be.
    bool writeDocumentFrom(const XmlDocument& source, const std::filesystem::path& path);
    // What the File menu offers: Save needs unsaved edits, a file name and no package flag;
    // Save As needs a document; its caption names templates except for VERS files.
    bool canSave() const { return modified_ && !fileName_.empty() && !packageFile_; }
    bool canSaveAs() const { return !model.empty(); }
    std::string_view saveAsCaption() const {
        if (readOnly_) {
            return "Save &As Unsigned Copy...";
        }
        return state_ == DocumentState::NewVersFile || state_ == DocumentState::OpenedVersFile
                   ? "Save &As..."
                   : "Save &As Template...";
    }
    // Shows "This object is read-only." and answers true when the document is read-only.
    bool refuseReadOnly();
    // Save As for a read-only object: a copy without its signature blocks under a name the user
    // chooses, never over the object itself. The open document is not changed; Done gives the
    // copy's path in `written`.
    CommandResult saveUnsignedCopy(std::filesystem::path& written);

    // The close request; true when the window may close. Never throws: an error is shown
    // and the window stays open.
    bool closeQuery();

    // Sets the explicit end tag mark of every element in the subtree of `node` (the whole
    // document when empty) from the DTD in force; elements added by a command get theirs so.
    void applyEndTagMarks(pugi::xml_node node = {});

    const std::filesystem::path& programFolder() const { return programFolder_; }
    static constexpr std::string_view kReadOnly = "This object is read-only.";
    std::filesystem::path tempFolder() const { return programFolder_ / "~tmp"; }
    std::filesystem::path localDtd() const { return programFolder_ / "vers.dtd"; }

  private:
    // The steps of an open.
    // A file the window shows by itself opens with no model, read-only, under its name.
    bool openWithoutModel(const std::filesystem::path& path);
    void decideAccess(const std::filesystem::path& path);
    CommandResult openChosen(const std::filesystem::path& path);
    // Makes the file the open document; false when it fails (messages already shown). Throws
    // ECancelConvertPackage when the user cancels a conversion. A failed load leaves no
    // document: model, lists, maps and flags empty, state none, caption "Velmora".
    bool LoadDocument(const std::filesystem::path& path);
    bool load(const std::filesystem::path& path);
    void leaveNoDocument();
    bool kindCheck(const std::filesystem::path& path, engine::SniffResult& kind);
    bool parseInto(std::string_view text);
    bool loadBuiltPackage(const std::filesystem::path& path);
    void setOpenedState();
    std::optional<std::filesystem::path> chooseSaveName(bool templates, const std::string& name);
    // Steps shared by Save and Save As: the metadata question, then for a package file the
    // offer to save a template. Returns the outcome when the command ends there.
    std::optional<CommandResult> saveQuestions(bool saveAs);
    CommandResult saveChecked(bool saveAs);
    void clearDocument();

    std::filesystem::path programFolder_;
    platform::VelpackSettings& settings_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
    DocumentViews& views_;
    std::filesystem::path lastOpenFolder_;

    std::string fileName_;
    DocumentState state_ = DocumentState::None;
    bool untitled_ = false;
    bool packageFile_ = false;
    bool templateFlag_ = false;
    bool vers_ = false;
    bool modified_ = false;
    bool metadataChanged_ = false;
    bool readOnly_ = false;
    std::string caption_ = "Velmora(tm)";
};

}  // namespace vel::editor
