/*
 * Wires the package commands (new documents, open, save, build, extract, batch build, V3 export
 * and validation) to named actions and runs them against the window session's document. The
 * constructor takes each dialog and desktop service from the seams when one is given, or else
 * builds and owns a Qt-backed one, and hands them to the build and extract commands it keeps. Each
 * command reports back through the session's signals (opened, documentReplacing/documentReplaced,
 * filesListStale, tabWanted, titleChanged, actionsStale) so that the pages refresh. Two progress
 * feeds drive the shared progress bar and pump events so the Cancel Build button can reach a
 * running batch. updateActions enables the actions from the document's state and the current tab.
 */
#include "app/velpack/package_commands.h"

#include <cxxabi.h>
#include <algorithm>

#include <thread>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QUndoStack>
#include <QUrl>

#include "app/common/guarded.h"
#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/batch_window.h"
#include "app/velpack/new_document_dialogs.h"
#include "app/velpack/package_dialogs.h"
#include "app/velpack/v3_export_dialog.h"
#include "editor/dtd_model.h"
#include "engine/text_util.h"
#include "packaging/batch_build.h"
#include "packaging/batch_check.h"
#include "packaging/batch_sheet.h"
#include "packaging/v2_extraction.h"
#include "packaging/v3_export.h"
#include "packaging/v3_extraction.h"
#include "vers/dtd_validation.h"
#include "vers/v3_object.h"
#include "vers/v3_validation.h"

namespace fs = std::filesystem;

namespace vel::app {

using platform::MessageButtons;
using platform::MessageKind;

namespace {

// The desktop's program for a file's type: the default application that the shared MIME
// database names, started through the desktop's opener.
class DesktopPrograms : public packaging::AssociatedPrograms {
  public:
    // Asks xdg-mime for the default desktop entry of the file's MIME type. It returns nullopt when
    // the query does not finish within 3 seconds, exits non-zero or prints nothing, and the caller
    // reads that as no associated program.
    std::optional<std::string> programFor(const fs::path& file) override {
        const QString type = QMimeDatabase().mimeTypeForFile(fromPath(file)).name();
        QProcess query;
        query.start("xdg-mime", {"query", "default", type});
        // A process that fails to start also makes waitForFinished return false, so it takes the
        // same nullopt path.
        if (!query.waitForFinished(3000) || query.exitCode() != 0) {
            return std::nullopt;
        }
        const QString program = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
        if (program.isEmpty()) {
            return std::nullopt;
        }
        return toStdString(program);
    }
    // The program name is ignored, and the path is handed to the desktop's opener instead. The
    // first and last characters are stripped as the quotes, so "\"/tmp/a.pdf\"" opens /tmp/a.pdf.
    // A string shorter than two characters is used as it is.
    void start(const std::string&, const std::string& quotedPath) override {
        const std::string path =
            quotedPath.size() >= 2 ? quotedPath.substr(1, quotedPath.size() - 2) : quotedPath;
        QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
    }
};

// "File n of N" and the bytes so far on the Processing tab's bar while files are encoded.
class ProgressBarFeed : public packaging::BuildProgress {
  public:
    // Holds the bar without owning it. BuildPackage1Click builds this feed on the stack, so it
    // lives only for one build.
    explicit ProgressBarFeed(QProgressBar* bar) : bar_(bar) {}
    void encodingFile(std::size_t number, std::size_t total, const fs::path&, std::uint64_t done,
                      std::uint64_t all) override {
        bar_->setVisible(true);
        // Kilobytes keep the range within an int for any size.
        bar_->setRange(0, static_cast<int>(std::max<std::uint64_t>(all / 1024, 1)));
        bar_->setValue(static_cast<int>(done / 1024));
        bar_->setFormat(QString("File %1 of %2 (%3 of %4 bytes)")
                            .arg(number)
                            .arg(total)
                            .arg(static_cast<qulonglong>(done))
                            .arg(static_cast<qulonglong>(all)));
        // Encoding blocks the event loop, so events are pumped here to let the bar repaint between
        // updates.
        QCoreApplication::processEvents();
    }

  private:
    QProgressBar* bar_;
};

// "File n of N", the bytes of the files begun so far and the time since the run started, and
// the window kept alive between files so that "&Cancel Build" reaches the run.
class BatchProgressFeed : public packaging::BatchProgress {
  public:
    // Each file is sized once up front. A file whose size cannot be read counts as 0 bytes, so
    // sizes_ stays index-aligned with files and all_ still adds up. build is held by reference and
    // must outlive the feed.
    BatchProgressFeed(QProgressBar* bar, const packaging::PackageBuildCommand& build,
                      const std::vector<packaging::BatchFile>& files)
        : bar_(bar), build_(build), started_(nowSeconds()) {
        for (const packaging::BatchFile& file : files) {
            std::error_code ec;
            const auto size = fs::file_size(file.path, ec);
            sizes_.push_back(ec ? 0 : size);
            all_ += sizes_.back();
        }
    }
    // Pumping events first lets a pending click on Cancel Build run BtnStopClick, which sets the
    // flag that build_.cancelRequested() reports.
    bool cancelRequested() override {
        QCoreApplication::processEvents();
        return build_.cancelRequested();
    }
    void fileStarting(std::size_t number, std::size_t total, const fs::path&) override {
        // number is 1-based, and the size of the file that is now starting is added. With sizes
        // 100, 200 and 300, done_ is 100 at file 1 and 300 at file 2, so it counts bytes begun,
        // not bytes finished. If number is 0, number - 1 wraps around, fails the bound check and
        // adds 0.
        done_ += number - 1 < sizes_.size() ? sizes_[number - 1] : 0;
        bar_->setVisible(true);
        // Unlike ProgressBarFeed, this bar's range counts files and not kilobytes.
        bar_->setRange(0, static_cast<int>(total));
        bar_->setValue(static_cast<int>(number));
        bar_->setFormat(QString("File %1 of %2 (%3 of %4 bytes, %5 s)")
                            .arg(number)
                            .arg(total)
                            .arg(static_cast<qulonglong>(done_))
                            .arg(static_cast<qulonglong>(all_))
                            .arg(nowSeconds() - started_, 0, 'f', 1));
        QCoreApplication::processEvents();
    }

  private:
    QProgressBar* bar_;
    const packaging::PackageBuildCommand& build_;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t all_ = 0;
    std::uint64_t done_ = 0;
    // Seconds from nowSeconds() at construction; the elapsed time shown with one decimal is
    // measured from here.
    double started_;
};

}  // namespace

PackageCommands::PackageCommands(WindowSession& session, QUndoStack& undo,
                                 const MainFormSeams& seams, ActionTable& actions, QWidget* window,
                                 QProgressBar* progress, QPushButton* cancelBuild)
    : session_(session),
      undo_(undo),
      actions_(actions),
      window_(window),
      progress_(progress),
      cancelBuild_(cancelBuild) {
    // The help book folder is shared by every owned dialog built below.
    const fs::path helpFolder = session_.programFolder / help::kVelpackBook;
    // Each missing seam is replaced by an owned Qt implementation; the matching own* pointer stays
    // null when a seam is supplied. Whichever object is chosen is bound by reference into build_
    // or extract_ and must outlive them.
    if (!seams.buildOptions) {
        ownBuildOptions_ = std::make_unique<QtBuildOptions>(window, helpFolder);
    }
    if (!seams.extractOptions) {
        ownExtractOptions_ =
            std::make_unique<QtExtractOptions>(window, session_.programFolder, helpFolder);
    }
    if (!seams.extractionPassword) {
        ownExtractionPassword_ = std::make_unique<QtExtractionPassword>(window, helpFolder);
    }
    if (!seams.programs) {
        ownPrograms_ = std::make_unique<DesktopPrograms>();
    }
    // The build command reads and writes the session's own document, settings, messages, files and
    // log through the references given here.
    build_ = std::make_unique<packaging::PackageBuildCommand>(
        session_.document(), session_.settings, session_.messages, session_.files, session_.log(),
        seams.buildOptions ? *seams.buildOptions : *ownBuildOptions_);
    // The extract options are kept as a pointer because chooseObjectFiles runs the same dialog for
    // V2 and V3 objects, outside extract_.
    extractOptions_ = seams.extractOptions ? seams.extractOptions : ownExtractOptions_.get();
    extract_ = std::make_unique<packaging::ExtractFilesCommand>(
        session_.document(), session_.settings, session_.messages, session_.log(), *extractOptions_,
        seams.extractionPassword ? *seams.extractionPassword : *ownExtractionPassword_,
        seams.programs ? *seams.programs : *ownPrograms_);
    // The click goes through session_.guarded. The button is enabled only while
    // BatchPackageBuild1Click runs a batch.
    connect(cancelBuild_, &QPushButton::clicked, this,
            [this] { session_.guarded([this] { BtnStopClick(); }); });
    buildActions(actions);
}

PackageCommands::~PackageCommands() = default;

void PackageCommands::buildActions(ActionTable& actions) {
    // The first argument of each command is the key that updateActions looks up in actions_, so a
    // renamed action must be renamed there as well.
    const CommandMaker command(actions, window_, session_, this);
    command("NewXmlPackage", "XML Package...", "New XML package", "document-new",
            &PackageCommands::xmlPackage1Click);
    command("NewVeo", "VERS Encapsulated Object...", "New VERS Encapsulated Object", {},
            &PackageCommands::FileNew1Execute, QKeySequence("Ctrl+N"));
    command("FileOpen1", "&Open...", "Open a package or template", "document-open",
            &PackageCommands::FileOpen1Execute, QKeySequence("Ctrl+O"));
    command("FileSave1", "&Save", "Save the document", "document-save",
            &PackageCommands::FileSave1Execute, QKeySequence("Ctrl+S"));
    command("Validate1", "&Validate", "Check the document against its DTD", "",
            &PackageCommands::Validate1Click);
    command("FileSaveAs1", "Save &As Template...", "Save the document under another name",
            "document-save-as", &PackageCommands::FileSaveAs1Execute);
    // The returned action gets a shorter tooltip than its status text.
    command("BuildPackage1", "&Build Package...", "Build the current package definition",
            "package-x-generic", &PackageCommands::BuildPackage1Click)
        ->setToolTip("Build Package");
    command("ExtractFiles1", "&Extract Files...", "Extract the files contained in the package",
            "archive-extract", &PackageCommands::ExtractFiles1Click)
        ->setToolTip("Extract Files");
    command("ExportVeo3", "VERS V3 Object...", "Write the package as a signed VERS V3 object", {},
            &PackageCommands::ExportVeo31Click);
    command("BatchPackageBuild1", "Batch Package Build...", "Batch package build", {},
            &PackageCommands::BatchPackageBuild1Click);
}

// --- opening and saving ---------------------------------------------------------------------

void PackageCommands::openDocument(const fs::path& path) {
    // The open's outcome goes out with the opened signal so that listeners can refresh or report
    // it.
    emit session_.opened(session_.document().OpenDocumentFile(path));
}

void PackageCommands::FileOpen1Execute() {
    emit session_.opened(session_.document().openFile());
}

// Only a successful save marks the undo stack clean and emits saved. The title and the actions are
// refreshed either way.
void PackageCommands::afterSave(bool saved) {
    if (saved) {
        undo_.setClean();
        emit session_.saved();
    }
    emit session_.titleChanged();
    emit session_.actionsStale();
}

void PackageCommands::FileSave1Execute() {
    // session_.saving is raised only for the duration of the save and is lowered before the
    // signals in afterSave go out.
    session_.saving = true;
    const bool saved = static_cast<bool>(session_.document().save());
    session_.saving = false;
    afterSave(saved);
}

void PackageCommands::FileSaveAs1Execute() {
    editor::DocumentSession& d = session_.document();
    // A read-only document is a signed V2 object. It cannot be saved as it is, so after
    // confirmation an unsigned copy is written and then opened in its place.
    if (d.readOnly()) {
        if (session_.messages.show(MessageKind::Confirmation,
                                   "This VERS V2 object is signed. Its signatures do not carry "
                                   "over: the copy is saved without them, unsigned. Continue?",
                                   MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
            return;
        }
        fs::path copy;
        // saveUnsignedCopy fills copy with the new file's path; the copy is opened only when it
        // succeeds.
        if (d.saveUnsignedCopy(copy)) {
            emit session_.opened(d.OpenDocumentFile(copy));
        }
        return;
    }
    session_.saving = true;
    const bool saved = static_cast<bool>(d.saveAs());
    session_.saving = false;
    afterSave(saved);
}

// --- new documents --------------------------------------------------------------------------

void PackageCommands::reportGenerationFailure(const std::exception& e) {
    // Demangles the exception's dynamic type name. It falls back to the raw typeid name when
    // status is non-zero or the result is null, and std::free releases the buffer that
    // __cxa_demangle allocated.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    const std::string type = status == 0 && name ? name.get() : typeid(e).name();
    session_.messages.show(MessageKind::Information, "Error\n" + type + "\n" + e.what(),
                           MessageButtons::Ok);
}

void PackageCommands::GenerateDocumentInstance(packaging::SkeletonKind kind) {
    editor::DocumentSession& d = session_.document();
    // Every path out of this method pairs documentReplacing with the documentReplaced below. The
    // exception is caught and rethrown only after the closing signals have gone out, so the views
    // refresh even when generation fails.
    emit session_.documentReplacing();
    std::exception_ptr failure;
    try {
        const std::optional<std::string> root = d.dtd.RootElementName();
        // A DTD with no root element cannot give a skeleton, so this throws into the same
        // capture-and-rethrow path.
        if (!root) {
            throw engine::VelError("The DTD declares no document type.");
        }
        emit session_.statusMessage(toQString("Building new " + *root + " document instance..."));
        // The temp files are deleted from d.embedded before its data and names are cleared.
        engine::DeleteEmbeddedTempFiles(d.embedded);
        engine::DeleteSavedTempFiles(d.embedded);
        d.embedded.data.clear();
        d.embedded.names.clear();
        d.model.clear();
        d.included.clear();
        // The skeleton text depends on kind (native, VEO record or VEO file) and takes its
        // namespaces from the settings.
        const std::string text = packaging::DocumentSkeletonText(kind, session_.settings.xmlnsVers,
                                                                 session_.settings.xmlnsNaa);
        emit session_.statusMessage("Resetting Tree...");
        d.noteEdited();
        d.model.loadText(text);
        d.applyEndTagMarks();
    } catch (...) {
        failure = std::current_exception();
    }
    // included is cleared again after the try, so no stale included files remain even when the
    // load threw partway.
    d.included.clear();
    emit session_.documentReplaced();
    emit session_.filesListStale();
    emit session_.statusMessage("New Document Build Complete");
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Opens the template as a copy. Any std::exception counts as a failure and shows the
// kNewTemplateOpenFailed error; other exception types are not caught here.
bool PackageCommands::openTemplate(const std::string& path) {
    bool opened = false;
    try {
        opened = static_cast<bool>(session_.document().OpenDocumentFile(
            fs::path(path), editor::DocumentSession::OpenAs::TemplateCopy));
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) {
        session_.messages.show(MessageKind::Error, packaging::kNewTemplateOpenFailed,
                               MessageButtons::Ok);
    }
    return opened;
}

// Starts a native XML package or package template. The order is: the dialog, the Normal tab shown,
// nativeDocumentStarting, the V2 and V3 views reset, the new state, the DTD, and then either a
// generated skeleton (template) or a copy of the chosen template (package).
void PackageCommands::xmlPackage1Click() {
    editor::DocumentSession& d = session_.document();
    TNewDocumentDialog dialog(window_, false, session_.messages, session_.files,
                              session_.settings.nativeTemplate);
    dialog.showHelp = [this, &dialog] {
        showHelpTopic(&dialog, session_.programFolder / help::kVelpackBook, help::kNewPackage);
    };
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const bool makeTemplate = dialog.choice() == int(packaging::NewNativeChoice::CreateTemplate);
    emit session_.normalTabVisible(true);
    emit session_.nativeDocumentStarting();
    // Resetting v2 and v3 makes the rest of the session stop treating the document as a loaded V2
    // or V3 object.
    session_.v2.reset();
    session_.v3.reset();
    d.startNewDocument(
        makeTemplate ? editor::DocumentState::NewTemplate : editor::DocumentState::NewPackage,
        false);
    // Only a package's template is stored as the default; creating a template leaves
    // nativeTemplate unchanged.
    if (dialog.setAsDefault() && !makeTemplate) {
        session_.settings.nativeTemplate = dialog.templatePath();
    }
    // The DTD is loaded with false here, where FileNew1Execute loads the VEO DTD with true.
    d.dtd.load(false, d.localDtd());
    emit session_.dtdChanged();
    if (makeTemplate) {
        try {
            GenerateDocumentInstance(packaging::SkeletonKind::Native);
            d.setNewDocumentCaption("Velmora - New Package Template");
            // nativeDocumentReady carries true for a template and false for a package.
            emit session_.nativeDocumentReady(true);
        } catch (const std::exception& e) {
            reportGenerationFailure(e);
        }
    } else if (openTemplate(dialog.templatePath())) {
        d.setNewDocumentCaption("Velmora(tm) Professional - New Package");
        emit session_.nativeDocumentReady(false);
    }
    // The title, the Normal tab and the actions are refreshed even when generation or opening
    // failed.
    emit session_.titleChanged();
    emit session_.tabWanted(PageTabs::NormalTab);
    emit session_.actionsStale();
}

void PackageCommands::FileNew1Execute() {
    editor::DocumentSession& d = session_.document();
    // The DTD is read before anything changes: without a usable one no VEO can be made, and the
    // open document stays as it is.
    editor::DtdView veoDtd;
    try {
        // The DTD goes into a local view that replaces d.dtd only after the dialog is accepted, so
        // a cancel leaves the open document's DTD unchanged.
        veoDtd.load(true, d.localDtd());
    } catch (const std::exception& e) {
        session_.error(e.what());
        return;
    }
    if (!veoDtd.RootElementName()) {
        session_.error("Local DTD file " + d.localDtd().string() +
                       " declares no document type: it cannot be used.");
        return;
    }
    TNewDocumentDialog dialog(window_, true, session_.messages, session_.files,
                              session_.settings.veoTemplate);
    dialog.showHelp = [this, &dialog] {
        showHelpTopic(&dialog, session_.programFolder / help::kVelpackBook, help::kNewVeo);
    };
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    using packaging::NewVeoChoice;
    const auto choice = static_cast<NewVeoChoice>(dialog.choice());
    // VEOs are edited on the Structure tab, so the Normal tab is hidden.
    emit session_.tabWanted(PageTabs::StructureTab);
    emit session_.normalTabVisible(false);
    session_.v2.reset();
    session_.v3.reset();
    if (choice == NewVeoChoice::CreateTemplate) {
        // A template is either a VEO file template or a record template, depending on the dialog's
        // fileTemplate choice.
        d.startNewDocument(dialog.fileTemplate() ? editor::DocumentState::NewVeoFileTemplate
                                                 : editor::DocumentState::NewTemplate,
                           true);
    } else {
        // Any choice other than CreateTemplate and CreatePackage starts a new VERS file.
        d.startNewDocument(choice == NewVeoChoice::CreatePackage
                               ? editor::DocumentState::NewPackage
                               : editor::DocumentState::NewVersFile,
                           true);
        if (dialog.setAsDefault()) {
            session_.settings.veoTemplate = dialog.templatePath();
        }
    }
    // The checked DTD moves into the document; veoDtd is not used after this.
    d.dtd = std::move(veoDtd);
    emit session_.dtdChanged();
    if (choice == NewVeoChoice::CreateTemplate) {
        try {
            GenerateDocumentInstance(dialog.fileTemplate() ? packaging::SkeletonKind::VeoFile
                                                           : packaging::SkeletonKind::VeoRecord);
            d.setNewDocumentCaption(dialog.fileTemplate() ? "Velmora - New VEO File Template"
                                                          : "Velmora - New Package Template");
        } catch (const std::exception& e) {
            reportGenerationFailure(e);
        }
    } else if (openTemplate(dialog.templatePath())) {
        d.setNewDocumentCaption(choice == NewVeoChoice::CreatePackage ? "Velmora - New Package"
                                                                      : "Velmora - New VEO File");
        // filesListStale is emitted only on this branch, because GenerateDocumentInstance already
        // emits it for a generated template.
        emit session_.filesListStale();
    }
    emit session_.titleChanged();
    emit session_.actionsStale();
}

// --- build, extract, batch and validate -----------------------------------------------------

void PackageCommands::BuildPackage1Click() {
    editor::DocumentSession& d = session_.document();
    // The build is expected to start only for a document with content that is not a template, so
    // the Processing tab is shown up front only then.
    const bool starts = !d.model.empty() && !d.templateFlag();
    if (starts) {
        emit session_.tabWanted(PageTabs::ProcessingTab);
    }
    bool built = false;
    {
        ProgressBarFeed progress(progress_);
        // The rollback points build_->progress at the stack feed for this block only and restores
        // the earlier pointer on exit, so build_ keeps no pointer to the feed once it is
        // destroyed.
        const QScopedValueRollback<packaging::BuildProgress*> feed(build_->progress, &progress);
        const WaitCursor busy;
        built = build_->buildPackage();
    }
    // The bar is hidden once the build returns, whether it succeeded or not.
    progress_->setVisible(false);
    if (built) {
        // A Done result on opened makes the listeners refresh as they do after an open.
        emit session_.opened(editor::CommandResult{editor::Outcome::Done});
        emit session_.tabWanted(PageTabs::ProcessingTab);
    } else if (starts) {
        // The build gave entries their include comments and compression instructions.
        emit session_.documentReplacing();
        emit session_.documentReplaced();
        emit session_.filesListStale();
    }
    emit session_.titleChanged();
    emit session_.actionsStale();
}

// Runs the extract options with every row ticked and the folder from settings.extractPath,
// trimmed, or programFolder/extract when that is empty. It returns nullopt on cancel or when no
// row is left ticked. Otherwise it shows Processing and clears the log before extraction writes to
// it.
std::optional<PackageCommands::ObjectFiles> PackageCommands::chooseObjectFiles(
    std::vector<std::string> rows, bool useFolderNames) {
    packaging::ExtractOptionsModel model;
    model.rows = std::move(rows);
    model.selectAll();
    model.useFolderNames = useFolderNames;
    model.folder = engine::trim(session_.settings.extractPath);
    if (model.folder.empty()) {
        model.folder = (session_.programFolder / "extract").string();
    }
    if (!extractOptions_->run(model)) {
        return std::nullopt;
    }
    ObjectFiles chosen{{}, model.folder};
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        // model.checked is read by the same index as model.rows.
        if (model.checked[i]) {
            chosen.wanted.push_back(model.rows[i]);
        }
    }
    if (chosen.wanted.empty()) {
        return std::nullopt;
    }
    emit session_.tabWanted(PageTabs::ProcessingTab);
    session_.log().clear();
    return chosen;
}

void PackageCommands::extractV2Documents() {
    // The documents of a V2 object, each under its own name, straight into the folder.
    std::vector<std::string> rows;
    for (const vers::V2Document& d : session_.v2->documents) {
        // Nested objects are left out of the list; only plain documents can be picked.
        if (!d.nestedObject) {
            rows.push_back(d.name);
        }
    }
    const auto chosen = chooseObjectFiles(std::move(rows), false);
    if (!chosen) {
        return;
    }
    const WaitCursor busy;
    packaging::extractV2Object(session_.document().fileName(), chosen->folder, chosen->wanted,
                               session_.log());
}

void PackageCommands::extractV3Files() {
    // The content files of a V3 object, each at its path name below the folder.
    std::vector<std::string> rows;
    for (const vers::V3InformationObject& o : session_.v3->content.objects) {
        for (const vers::V3Piece& p : o.pieces) {
            for (const vers::V3ContentFile& f : p.files) {
                // A path that appears in several pieces or objects is listed only once, in the
                // order it is first met.
                if (std::find(rows.begin(), rows.end(), f.path) == rows.end()) {
                    rows.push_back(f.path);
                }
            }
        }
    }
    const auto chosen = chooseObjectFiles(std::move(rows), true);
    if (!chosen) {
        return;
    }
    const WaitCursor busy;
    const fs::path object = session_.document().fileName();
    packaging::extractV3Object(object, chosen->folder, chosen->wanted, session_.log(), {object});
}

// A V3 object is checked before a V2 object; only a document that is neither goes to extract_.
void PackageCommands::ExtractFiles1Click() {
    if (session_.v3) {
        extractV3Files();
        return;
    }
    if (session_.v2) {
        extractV2Documents();
        return;
    }
    const editor::DocumentSession& d = session_.document();
    // The tab switches before extraction only for an opened package that has embedded files.
    if (!d.model.empty() && d.state() == editor::DocumentState::OpenedPackage &&
        !d.embedded.names.empty()) {
        emit session_.tabWanted(PageTabs::ProcessingTab);
    }
    // The lambda is called at once, so the wait cursor ends when extraction returns and before any
    // message box appears.
    const packaging::ExtractSummary summary = [this] {
        const WaitCursor busy;
        return extract_->extractFiles();
    }();
    // saveSettingsWanted is emitted after every extraction, whatever the summary holds.
    emit session_.saveSettingsWanted();
    // Each file that the password failed to open is listed on its own line.
    if (!summary.wrongPassword.empty()) {
        // The log says it line by line; a wrong password is worth a box of its own.
        std::string names;
        for (const std::string& name : summary.wrongPassword) {
            names += "\n" + name;
        }
        session_.error(
            "The password is wrong: these files could not be opened with it and were not "
            "extracted:" +
            names);
    }
}

void PackageCommands::ExportVeo31Click() {
    const editor::DocumentSession& d = session_.document();
    // The export request is built from the document, and the dialog gives back the user's choices,
    // which are moved out with takeChoices.
    V3ExportWindow dialog(window_, packaging::v3ExportRequest(d), session_.files);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    packaging::V3ExportChoices choices = dialog.takeChoices();
    session_.log().clear();
    emit session_.tabWanted(PageTabs::ProcessingTab);
    const WaitCursor busy;
    // The exporter writes the object and returns its path, which is then logged; its exceptions
    // are not caught here.
    const fs::path written = packaging::exportPackageWithChoices(d, choices);
    session_.log().add("VERS V3 object written: " + written.string());
}

void PackageCommands::BatchPackageBuild1Click() {
    platform::VelpackSettings& settings = session_.settings;
    const fs::path& folder = session_.programFolder;
    // The dialog gets two callbacks: a multi-file chooser that starts in the program folder, and a
    // password prompt that returns nullopt on cancel.
    TBatchForm dialog(
        window_, settings.batchOverwrite, settings.batchStopOnError, session_.messages,
        [this, &folder] {
            return session_.files.chooseOpenFiles("Add Files", "All Files (*.*)|*.*", folder);
        },
        [this, &folder](const std::string& current) -> std::optional<std::string> {
            PasswordWindow window(window_, current, false, folder / help::kVelpackBook);
            if (window.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return window.password();
        });
    dialog.showHelp = [&dialog, &folder] {
        showHelpTopic(&dialog, folder / help::kVelpackBook, help::kBatchBuild);
    };
    dialog.setBuildFolder(settings.buildPath);
    dialog.chooseSheet = [this, &folder] {
        return session_.files.chooseOpenFile("Metadata from Spreadsheet",
                                             "Spreadsheet (CSV)|*.csv;*.txt|All Files|*.*", folder);
    };
    // Shared lines, the sheet and the checks as the run would meet them.
    packaging::SheetRules sheetRules;
    // allowMissingRows lets files without a sheet row through the sheet's check.
    sheetRules.subjectMetaName = settings.subjectMetaName;
    sheetRules.allowMissingRows = true;
    // Applies the loaded sheet to rows in place, together with the grid's batch lines, and returns
    // the faults it finds. With no sheet loaded there are no faults. checkFirst calls this on a
    // copy of the rows, the run on the dialog's own rows.
    const auto sheetProblems = [&](std::vector<packaging::BatchFile>& rows) {
        return dialog.sheet ? packaging::applySheetToRows(rows, *dialog.sheet, batchMetadataLines(),
                                                          sheetRules, {})
                            : std::vector<std::string>();
    };
    // For example, 25 problems give "The spreadsheet has 25 faults:" followed by the first 20 of
    // them; one problem gives "1 fault".
    const auto sheetText = [](const std::vector<std::string>& problems) {
        std::string text = "The spreadsheet has " + std::to_string(problems.size()) +
                           (problems.size() == 1 ? " fault" : " faults") + ":";
        for (std::size_t i = 0; i < problems.size() && i < 20; ++i) {
            text += "\n" + problems[i];
        }
        return text;
    };
    // The pre-check works on a copy of the rows, so the dialog's list is left unchanged. It uses
    // absolute, normalized paths and the dialog's build folder, or the saved one when that is
    // empty.
    dialog.checkFirst = [&] {
        const WaitCursor busy;
        std::vector<packaging::BatchFile> rows = dialog.list.rows;
        const std::vector<std::string> problems = sheetProblems(rows);
        std::vector<std::string> files;
        for (const packaging::BatchFile& row : rows) {
            files.push_back(fs::absolute(row.path).lexically_normal().string());
        }
        packaging::BatchCheckOptions check;
        check.buildFolder =
            fs::path(dialog.buildFolder().empty() ? settings.buildPath : dialog.buildFolder());
        check.overwrite = dialog.overwrite();
        // hardware_concurrency may return 0, so the max keeps at least one job.
        check.jobs = std::max(1u, std::thread::hardware_concurrency());
        // This plain BatchProgress is not connected to the Cancel Build button.
        packaging::BatchProgress noCancel;
        std::string text =
            packaging::summarizeBatchCheck(packaging::checkBatch(files, check, noCancel), files);
        if (!problems.empty()) {
            text = sheetText(problems) + "\n\n" + text;
        }
        session_.messages.show(MessageKind::Information, text, MessageButtons::Ok);
    };
    // The log is cleared and Processing is shown before the dialog opens, so the cancel line lands
    // in a fresh log.
    session_.log().clear();
    emit session_.tabWanted(PageTabs::ProcessingTab);
    if (dialog.exec() != QDialog::Accepted) {
        session_.log().add("*** Batch process cancelled.");
        return;
    }
    // This time the sheet is applied to the dialog's own rows, so the run builds with the
    // filled-in metadata. Any fault stops the run before any settings change.
    if (const std::vector<std::string> problems = sheetProblems(dialog.list.rows);
        !problems.empty()) {
        session_.log().add("*** Batch process stopped - the spreadsheet has faults.");
        session_.messages.show(MessageKind::Error, sheetText(problems), MessageButtons::Ok);
        return;
    }
    // The batch password also goes to build_.
    build_->setBuildPassword(dialog.list.password);
    // The dialog's choices are saved to the settings before the run, so they are kept even if the
    // run throws.
    settings.batchOverwrite = dialog.overwrite();
    settings.batchStopOnError = dialog.stopOnError();
    if (!dialog.buildFolder().empty()) {
        settings.buildPath = dialog.buildFolder();
    }
    const std::vector<std::string> lines = batchMetadataLines();
    packaging::BatchOptions options;
    options.buildFolder = fs::path(settings.buildPath);
    options.tempFolder = session_.document().tempFolder();
    options.password = dialog.list.password;
    options.overwrite = dialog.overwrite();
    options.stopOnError = dialog.stopOnError();
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::error_code ec;
    // Folder creation errors are ignored here; the run meets any problem with the folder itself.
    fs::create_directories(options.buildFolder, ec);
    BatchProgressFeed progress(progress_, *build_, dialog.list.rows);
    // Any earlier cancel is cleared before the button is enabled, so a stale request cannot stop
    // the new run.
    build_->resetCancel();
    cancelBuild_->setEnabled(true);
    try {
        const WaitCursor busy;
        const packaging::BatchSummary summary = packaging::runBatchBuild(
            dialog.list.rows, lines, options, session_.log(), session_.messages, progress);
        if (summary.built > 0) {
            session_.log().add("The packages are in " + options.buildFolder.string());
        }
    } catch (const std::exception& e) {
        session_.messages.show(MessageKind::Error, e.what(), MessageButtons::Ok);
    }
    cancelBuild_->setEnabled(false);
    progress_->setVisible(false);
    emit session_.actionsStale();
}

void PackageCommands::BtnStopClick() {
    // Sets the cancel flag, pumps events so the run can notice it, and disables the button so the
    // request is not sent twice.
    build_->cancelBuild();
    QCoreApplication::processEvents();
    cancelBuild_->setEnabled(false);
}

void PackageCommands::Validate1Click() {
    const editor::DocumentSession& d = session_.document();
    // Validation reads the saved file, so a document without a file name does nothing.
    if (d.fileName().empty()) {
        return;
    }
    engine::LogSink& log = session_.log();
    log.clear();
    const fs::path file = d.fileName();
    if (session_.v3) {
        log.add("Validating " + file.string() +
                " against the VERS V3 schemas and the layout of a V3 object");
        try {
            // The V3 schemas are read from the program folder and checked against the object's zip
            // file.
            const vers::V3Schemas schemas(session_.programFolder);
            const vers::V3Zip zip(file);
            const std::vector<std::string> problems = vers::validateV3(zip, schemas);
            for (const std::string& p : problems) {
                log.add(p);
            }
            log.add(problems.empty() ? "The object is valid."
                                     : std::to_string(problems.size()) + " error(s).");
            // validated carries true only when errors were listed; a failure to check sends false.
            emit session_.validated(!problems.empty());
        } catch (const std::exception& e) {
            log.add(std::string("Cannot validate: ") + e.what());
            emit session_.validated(false);
        }
        emit session_.tabWanted(PageTabs::ProcessingTab);
        return;
    }
    try {
        // chooseDtd picks the native DTD, a DTD file, or neither, in which case validateWithDtd
        // gets nullopt.
        const vers::DtdChoice choice = vers::chooseDtd(file, session_.programFolder);
        log.add("Validating " + file.string() + " against " +
                (choice.kind == vers::DtdChoice::Native ? std::string("the native DTD")
                                                        : choice.describe()));
        if (d.modified()) {
            log.add("The document has unsaved changes: the file as saved is validated.");
        }
        const vers::ValidationResult result =
            choice.kind == vers::DtdChoice::Native
                ? vers::validateWithDtdText(file,
                                            vers::nativeValidationDtd(editor::nativeDtdText()))
                : vers::validateWithDtd(file, choice.kind == vers::DtdChoice::File
                                                  ? std::optional(choice.file)
                                                  : std::nullopt);
        if (!result.checked) {
            // Not checked is not invalid: the reason is what the user can act on.
            log.add("Cannot validate: " + result.reason);
            emit session_.validated(false);
            emit session_.tabWanted(PageTabs::ProcessingTab);
            return;
        }
        for (const vers::ValidationError& e : result.errors) {
            log.add("Line " + std::to_string(e.line) +
                    (e.column > 0 ? ", column " + std::to_string(e.column) : std::string()) + ": " +
                    e.message);
        }
        log.add(result.valid ? "The document is valid."
                             : std::to_string(result.errorCount) +
                                   " error(s). Click an error to see its line.");
        emit session_.validated(!result.valid);
    } catch (const std::exception& e) {
        log.add(std::string("Cannot validate: ") + e.what());
        emit session_.validated(false);
    }
    emit session_.tabWanted(PageTabs::ProcessingTab);
}

void PackageCommands::updateActions(int tab) {
    const editor::DocumentSession& d = session_.document();
    const auto enable = [&](const char* name, bool on) { actions_[name]->setEnabled(on); };
    const bool loaded = !d.model.empty();
    // Save needs a writable document that canSave allows.
    enable("FileSave1", !d.readOnly() && d.canSave());
    // Read-only: Save As warns and drops the signatures.
    enable("FileSaveAs1",
           !session_.v3 && (d.readOnly() || (d.canSaveAs() && (tab == PageTabs::NormalTab ||
                                                               tab == PageTabs::StructureTab))));
    actions_["FileSaveAs1"]->setText(toQString(d.saveAsCaption()));
    enable("BuildPackage1", !d.readOnly() && loaded);
    // Extract is enabled for included files, for a V2 object with documents, or for a V3 object
    // with content files.
    enable("ExtractFiles1", !d.included.empty() ||
                                (session_.v2 && !session_.v2->documents.empty()) ||
                                (session_.v3 && session_.v3->content.contentFiles > 0));
    enable("NewXmlPackage", true);
    enable("NewVeo", true);
    // Batch build is enabled with no document loaded or with a document that is not VERS.
    enable("BatchPackageBuild1", d.model.empty() || !d.vers());
    enable("Validate1", !d.fileName().empty());
    // V3 export is offered only for a loaded native package that was opened from a file and is
    // neither a V2 nor a V3 object.
    enable("ExportVeo3", loaded && !d.vers() && !session_.v2 && !session_.v3 &&
                             d.state() == editor::DocumentState::OpenedPackage);
}

}  // namespace vel::app
