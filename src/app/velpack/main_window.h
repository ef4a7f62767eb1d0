#pragma once

#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/velpack/normal_page.h"
#include "app/velpack/package_commands.h"
#include "app/velpack/structure_page.h"
#include "app/velpack/text_pages.h"
#include "app/velpack/window_session.h"

class QAction;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeView;
class QTreeWidget;
class QUndoStack;

namespace vel::app {

class ClipboardCommands;
class FindDialog;
class MetadataPanel;
class NodeTreeModel;
class QtEditorDialogs;
class TSbld;

// velpack's main window: a thin shell of menus, toolbar, tabs, settings, recent files, title
// and close over one page per tab. It owns the document session and hands it to the pages,
// which meet only through the session's notices.
class TMainForm : public QMainWindow, public editor::DocumentViews, public PageTabs {
    Q_OBJECT

  public:
    using Seams = MainFormSeams;

    TMainForm(std::filesystem::path programFolder, platform::SettingsStore& settings,
              Seams seams = {}, std::filesystem::path commandLineFile = {});
    ~TMainForm() override;

    editor::DocumentSession& session() { return session_->document(); }
    editor::StructureEditor& editor() { return session_->editor(); }
    const platform::VelpackSettings& settings() const { return session_->settings; }
    NormalPage* normalPage() const { return normal_; }
    StructurePage* structurePage() const { return structure_; }
    QTreeView* tree() const { return structure_->tree(); }
    NodeTreeModel* treeModel() const { return structure_->treeModel(); }
    QTreeView* childList() const { return structure_->childList(); }
    QTableWidget* attributes() const { return structure_->attributes(); }
    QPlainTextEdit* sourceView() const { return source_->view(); }
    QLabel* sourceStatus() const { return source_->status(); }
    QPlainTextEdit* dtdView() const { return dtd_->view(); }
    QPlainTextEdit* processingLog() const { return processing_->view(); }
    QPushButton* cancelBuildButton() const { return processing_->cancelButton(); }
    QProgressBar* buildProgress() const { return processing_->progress(); }
    packaging::PackageBuildCommand& buildCommand() { return commands_->buildCommand(); }
    QTreeWidget* filesList() const { return normal_->filesList(); }
    MetadataPanel* metadataPanel() const { return normal_->metadataPanel(); }
    TSbld* customFieldEditor() const { return normal_->customFieldEditor(); }
    QTabWidget* pages() const { return PageControl_; }
    QDialog* findDialog() const;
    QUndoStack* undoStack() const { return undo_; }
    QString statusText() const;
    bool attributePaneOpen() const { return structure_->attributePaneOpen(); }
    bool filesPaneOpen() const { return normal_->filesPaneOpen(); }
    QList<QAction*> recentFileActions() const { return recentItems_; }
    // The VERS V2 object made by another program that is open read-only, if one is.
    const std::optional<vers::V2Object>& v2Object() const { return session_->v2; }
    // The VERS V3 object that is open read-only, if one is.
    const std::optional<WindowSession::V3Object>& v3Object() const { return session_->v3; }

    pugi::xml_node selectedNode() const { return structure_->selectedNode(); }
    void selectNode(pugi::xml_node node) { structure_->selectNode(node); }
    Tab currentTab() const;
    // Shows a tab as the tab bar does: the leaving check may keep the current one.
    void showTab(Tab tab);
    // Opens a file as a recent-files item does: the unsaved-changes question, then the file.
    void openDocument(const std::filesystem::path& path) { commands_->openDocument(path); }
    // Reads the settings again (after the Preferences dialog) and fits the DTD view.
    void LoadSettings();
    void SaveSettings();
    void UpdateRecentFiles(bool add, const std::string& path = {});
    // The Structure tab's double-click, as the tree gives it.
    void TreeViewDblClick() { structure_->TreeViewDblClick(); }

  public slots:
    void Preferences1Click();
    void Exit1Click();
    void Normal1Click();
    void Structure1Click();
    void Source1Click();
    void DTD1Click();
    void Contents1Click();
    void About1Click();
    void showHelp(int context);
    void updateActions();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // editor::DocumentViews
    void showConversionLog(const std::vector<std::string>& lines) override;
    void showParseError(const editor::ParseErrorInfo& error) override;
    void documentOpened(const std::filesystem::path& path) override;
    void applyPackageMetadata() override { normal_->ApplyPackageMetadata(false); }
    void applyPackageMetadataForBuild() override { normal_->ApplyPackageMetadata(true); }
    void modelAboutToBeRebuilt() override { emit session_->documentReplacing(); }
    void modelRebuilt() override { emit session_->documentReplaced(); }

    void buildPages(const Seams& seams);
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void listenToNotices();
    void afterOpen(editor::CommandResult result);
    void afterSave();
    void showCaption();
    void setNormalTabVisible(bool visible);
    Page* page(int tab) const;
    Page* currentPage() const { return page(PageControl_->currentIndex()); }
    // Shows a tab a command asks for: as the tab bar does, and refilled if it shows already.
    void wantTab(int tab);
    // Shows a tab without the leaving check (the tab bar's signal is held back).
    void switchTabQuietly(Tab tab);
    bool leaveTab(Tab from);
    void enterTab(Tab tab);
    void tabChanged(int index);

    std::unique_ptr<platform::UserMessages> ownMessages_;
    std::unique_ptr<platform::FileChooser> ownFiles_;
    std::unique_ptr<QtEditorDialogs> ownDialogs_;
    std::filesystem::path commandLineFile_;
    bool activated_ = false;
    bool parseErrorShown_ = false;
    Tab shownTab_ = NormalTab;

    QUndoStack* undo_ = nullptr;
    ActionTable actions_;
    std::unique_ptr<WindowSession> session_;
    QTabWidget* PageControl_ = nullptr;
    NormalPage* normal_ = nullptr;
    StructurePage* structure_ = nullptr;
    TextPage* source_ = nullptr;
    TextPage* dtd_ = nullptr;
    TextPage* processing_ = nullptr;
    ClipboardCommands* clipboard_ = nullptr;
    FindDialog* find_ = nullptr;
    std::unique_ptr<PackageCommands> commands_;  // goes before the session it works on
    QList<QAction*> recentItems_;
    QAction* recentSeparator_ = nullptr;
};

}  // namespace vel::app
