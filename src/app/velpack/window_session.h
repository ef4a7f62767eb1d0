#pragma once

#include <map>

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/document_session.h"
#include "editor/structure_editor.h"
#include "engine/log_sink.h"
#include "platform/settings_store.h"
#include "platform/velpack_settings.h"
#include "vers/v2_reader.h"
#include "vers/v3_content.h"

namespace vel::packaging {
class AssociatedPrograms;
class BuildOptionsDialog;
class ExtractOptionsDialog;
class PasswordDialog;
}  // namespace vel::packaging

namespace vel::app {

// The seams tests script; each defaults to the desktop's own dialogs.
struct MainFormSeams {
    platform::UserMessages* messages = nullptr;
    platform::FileChooser* files = nullptr;
    editor::EditorDialogs* dialogs = nullptr;
    packaging::BuildOptionsDialog* buildOptions = nullptr;
    packaging::ExtractOptionsDialog* extractOptions = nullptr;
    packaging::PasswordDialog* extractionPassword = nullptr;
    packaging::AssociatedPrograms* programs = nullptr;
};

// The tabs of velpack's main window, in their order on the tab bar.
struct PageTabs {
    enum Tab { NormalTab, StructureTab, SourceTab, DtdTab, ProcessingTab };
};

// A place of the tree to refill after an edit; `deep` refills the whole subtree.
struct RefreshAt {
    pugi::xml_node node;
    bool deep = false;
};

// An edit of the document that becomes one undo step: the places to refresh (captured before
// the command, all of which outlive it), the command, and the node to select afterwards.
struct EditRequest {
    QString label;
    std::vector<RefreshAt> refresh;
    std::function<bool()> command;
    std::function<pugi::xml_node()> selectAfter = {};
};

// The open document as the window's rooms share it: the editor core, the user's seams, and the
// notices through which the shell, the pages and the package commands tell each other what
// happened. No room reaches into another's widgets; each listens here instead.
class WindowSession : public QObject, public PageTabs {
    Q_OBJECT

  public:
    WindowSession(std::filesystem::path programFolder, platform::SettingsStore& store,
                  platform::UserMessages& messages, platform::FileChooser& files,
                  editor::EditorDialogs& dialogs, editor::DocumentViews& views, QObject* parent);
    ~WindowSession() override;

    const std::filesystem::path programFolder;
    platform::SettingsStore& store;
    platform::VelpackSettings settings;
    platform::UserMessages& messages;
    platform::FileChooser& files;
    editor::DocumentSession& document() { return *document_; }
    editor::StructureEditor& editor() { return *editor_; }
    engine::LogSink& log();
    // The VERS V2 object made by another program that is open read-only, if one is.
    std::optional<vers::V2Object> v2;
    // The VERS V3 object that is open read-only, if one is: its VEOContent.xml, and the size of
    // each content file the zip holds.
    struct V3Object {
        vers::V3Content content;
        std::map<std::string, std::uint64_t, std::less<>> sizes;
        bool readable = true;
    };
    std::optional<V3Object> v3;
    // A save reloads the file it wrote: the undo history and the tree's view stay.
    bool saving = false;

    // Reads the V2 object behind a read-only document, after an open.
    void readV2Object();
    // Reads the V3 object behind a document opened without a model, after an open.
    void readV3Object();
    // Every command of the window runs through here: a failure becomes an error box.
    bool guarded(const std::function<void()>& command);
    void info(const std::string& text);
    void error(const std::string& text);
    void requestEdit(EditRequest request) { emit editRequested(request); }

  signals:
    void logAdded(const QString& line);
    void logCleared();
    // The model is about to be cleared and refilled, and has been.
    void documentReplacing();
    void documentReplaced();
    void editRequested(const vel::app::EditRequest& request);
    // The included files may have changed: the files list is refilled if it shows; and the
    // list is out of date, to be refilled at once.
    void filesChanged();
    void filesListStale();
    void dtdChanged();
    // An open, a new document or a build ended (done, failed or cancelled).
    void opened(vel::editor::CommandResult result);
    void saved();
    // File > New makes a native package or template: before anything changes, and once the
    // new document is in place.
    void nativeDocumentStarting();
    void nativeDocumentReady(bool isTemplate);
    // Validation listed errors by line in the processing log, or not.
    void validated(bool errorsListed);
    void tabWanted(int tab);
    // The Source tab, if it shows, puts its cursor on this line (from 1).
    void sourceLineWanted(int line);
    void normalTabVisible(bool visible);
    void titleChanged();
    void statusMessage(const QString& text);
    void saveSettingsWanted();
    void actionsStale();

  private:
    class ProcessingLog;
    std::unique_ptr<ProcessingLog> log_;
    std::unique_ptr<editor::DocumentSession> document_;
    std::unique_ptr<editor::StructureEditor> editor_;
};

}  // namespace vel::app
