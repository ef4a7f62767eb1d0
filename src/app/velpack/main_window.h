#pragma once

#include "packaging/new_document.h"

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "editor/document_session.h"
#include "editor/structure_editor.h"
#include "metadata/grid_table.h"
#include "metadata/package_metadata.h"
#include "packaging/build_command.h"
#include "packaging/extract_command.h"
#include "platform/settings_store.h"
#include "platform/velpack_settings.h"
#include "vers/v2_reader.h"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTreeView;
class QToolBar;
class QTreeWidget;
class QUndoStack;

namespace vel::app {

class ChildListModel;
class MetadataPanel;
class TSbld;
class NodeTreeModel;
class QtEditorDialogs;
class ProcessingLog;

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

// velpack's main window. Every handler is a few lines over the editor core: the session owns
// the document, the structure editor runs the commands, and the window refreshes its views.
class TMainForm : public QMainWindow, public editor::DocumentViews {
    Q_OBJECT

  public:
    using Seams = MainFormSeams;
    enum Tab { NormalTab, StructureTab, SourceTab, DtdTab, ProcessingTab };

    TMainForm(std::filesystem::path programFolder, platform::SettingsStore& settings,
              Seams seams = {}, std::filesystem::path commandLineFile = {});
    ~TMainForm() override;

    editor::DocumentSession& session() { return *session_; }
    editor::StructureEditor& editor() { return *editor_; }
    const platform::VelpackSettings& settings() const { return settings_; }
    QTreeView* tree() const { return TreeView_; }
    NodeTreeModel* treeModel() const { return treeModel_; }
    QTreeView* childList() const { return ListView_; }
    QTableWidget* attributes() const { return AttrProperties_; }
    QPlainTextEdit* sourceView() const { return EditView_; }
    QLabel* sourceStatus() const { return sourceStatus_; }
    QPlainTextEdit* dtdView() const { return DtdView_; }
    QPlainTextEdit* processingLog() const { return LogView_; }
    QPushButton* cancelBuildButton() const { return cancelBuild_; }
    QProgressBar* buildProgress() const { return buildProgress_; }
    packaging::PackageBuildCommand& buildCommand() { return *build_; }
    QTreeWidget* filesList() const { return FilesListView_; }
    MetadataPanel* metadataPanel() const { return metadata_; }
    TSbld* customFieldEditor() const { return customFields_; }
    QTabWidget* pages() const { return PageControl_; }
    QDialog* findDialog() const { return FindDialog1_; }
    QUndoStack* undoStack() const { return undo_; }
    QString statusText() const;
    bool attributePaneOpen() const { return attributePaneOpen_; }
    bool filesPaneOpen() const { return filesPaneOpen_; }
    QList<QAction*> recentFileActions() const { return recentItems_; }
    // The VERS V2 object made by another program that is open read-only, if one is.
    const std::optional<vers::V2Object>& v2Object() const { return v2_; }

    pugi::xml_node selectedNode() const;
    void selectNode(pugi::xml_node node);
    Tab currentTab() const;
    // Shows a tab as the tab bar does: the leaving check may keep the current one.
    void showTab(Tab tab);
    // Opens a file as a recent-files item does: the unsaved-changes question, then the file.
    void openDocument(const std::filesystem::path& path);
    // Reads the settings again (after the Preferences dialog) and fits the DTD view.
    void LoadSettings();
    void SaveSettings();
    void UpdateRecentFiles(bool add, const std::string& path = {});
    // The Normal tab's metadata: the document's values into the grid, and the grid into the
    // document (one undo step); silent for the build command.
    void LoadPackageMetadata();
    void ApplyPackageMetadata(bool silent);

  public slots:
    void FileOpen1Execute();
    void xmlPackage1Click();  // File > New > XML Package...
    void FileNew1Execute();   // File > New > VERS Encapsulated Object...
    void BatchPackageBuild1Click();
    void FileSave1Execute();
    void FileSaveAs1Execute();
    void SelectFiles1Click();
    void BuildPackage1Click();
    void ExtractFiles1Click();
    void BtnStopClick();
    void RemoveFile1Click();
    void RemoveFile2Click();
    void FilesListViewDblClick();
    void CustomFieldEditor1Click();
    void SaveSchemaClick();
    void DeleteSchemaClick();
    void Preferences1Click();
    void Exit1Click();
    void Cut1Click();
    void Copy1Click();
    void CopyWithoutChildren1Click();
    void Paste1Click();
    void BtnSearchClick();
    void FindDialog1Find();
    void FindDialog1Close();
    void SelectAll1Click();
    void InsertElement1Click();
    void AddElementasChild1Click();
    void InsertText1Click();
    void AddTextasChild1Click();
    void InsertComment1Click();
    void InsertProcessingInstruction1Click();
    void InsertCDATASection1Click();
    void AddCDATAasChild1Click();
    void DuplicateClick();
    void PromoteClick();
    void DemoteClick();
    void MoveUpClick();
    void MoveDownClick();
    void CollapseClick();
    void ExpandClick();
    void NormalizeClick();
    void DeleteNode1Click();
    void AddAttribute1Click();
    void RemoveAttribute1Click();
    void EditFullAttribute1Click();
    void AddGUID1Click();
    void TreeViewDblClick();
    void ListViewDblClick();
    void Normal1Click();
    void Structure1Click();
    void Source1Click();
    void DTD1Click();
    void IncludedFiles1Click();
    void Attributes1Click();
    void Contents1Click();
    void About1Click();
    void Validate1Click();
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
    void applyPackageMetadata() override { ApplyPackageMetadata(false); }
    void applyPackageMetadataForBuild() override { ApplyPackageMetadata(true); }
    void modelAboutToBeRebuilt() override;
    void modelRebuilt() override;

    struct DocumentState;
    struct Snapshot;
    struct RefreshAt {
        pugi::xml_node node;
        bool deep = false;
    };
    // Runs an editing command: refreshes the views at the given nodes (captured before the
    // command, all of which outlive it) and records an undo step when the document changed.
    void runEdit(const QString& label, const std::vector<RefreshAt>& refresh,
                 const std::function<bool()>& command,
                 std::function<pugi::xml_node()> selectAfter = {});
    Snapshot takeSnapshot();
    void restoreSnapshot(const Snapshot& snapshot);
    friend class SnapshotCommand;

    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildPages();
    QAction* makeAction(const QString& name, const QString& caption, const QString& hint,
                        const QString& iconName, void (TMainForm::*slot)(),
                        const QKeySequence& shortcut = {});
    void afterOpen(editor::CommandResult result);
    void afterSave();
    void readV2Object();
    void validationLineClicked();
    void refreshTree(const std::vector<RefreshAt>& at);
    void fillFromDocument();
    void selectionChanged();
    void fillAttributes(pugi::xml_node element);
    void setAttributePane(bool open);
    void setFilesPane(bool open);
    void RebuildFilesList();
    void enterTab(Tab tab);
    bool leaveTab(Tab from);
    void tabChanged(int index);
    // Replaces the document with the kind's skeleton; the views are reset also on failure.
    void GenerateDocumentInstance(packaging::SkeletonKind kind);
    void reportGenerationFailure(const std::exception& e);
    void setNormalTabVisible(bool visible);
    // The metadata grid and its toolbar: hidden for an object that is read-only.
    void setMetadataShown(bool shown);
    void attributeEdited(int row, int column);
    pugi::xml_node attributeElement() const;
    QString selectedAttributeName() const;
    void placeFindDialog();
    QPlainTextEdit* textViewOfTab() const;
    // Every command of the window runs through here: a failure becomes an error box.
    bool guarded(const std::function<void()>& command);
    void info(const std::string& text);
    void error(const std::string& text);
    bool filesListFocused() const;
    QWidget* normalTabControl() const;
    QTableWidgetItem* focusedGridCell() const;
    bool gridCellEditable(const QTableWidgetItem* cell) const;
    QLineEdit* focusedLineEdit() const;

    std::filesystem::path programFolder_;
    platform::SettingsStore& store_;
    platform::VelpackSettings settings_;
    std::unique_ptr<platform::UserMessages> ownMessages_;
    std::unique_ptr<platform::FileChooser> ownFiles_;
    std::unique_ptr<QtEditorDialogs> ownDialogs_;
    platform::UserMessages* messages_;
    platform::FileChooser* files_;
    editor::EditorDialogs* dialogs_;
    std::unique_ptr<ProcessingLog> log_;
    std::unique_ptr<editor::DocumentSession> session_;
    std::unique_ptr<editor::StructureEditor> editor_;
    std::unique_ptr<packaging::BuildOptionsDialog> ownBuildOptions_;
    std::unique_ptr<packaging::ExtractOptionsDialog> ownExtractOptions_;
    std::unique_ptr<packaging::PasswordDialog> ownExtractionPassword_;
    std::unique_ptr<packaging::AssociatedPrograms> ownPrograms_;
    std::unique_ptr<packaging::PackageBuildCommand> build_;
    std::unique_ptr<packaging::ExtractFilesCommand> extract_;
    std::filesystem::path commandLineFile_;
    bool activated_ = false;
    bool treeUpdating_ = false;
    bool findContinue_ = false;
    bool skipNormalRefill_ = false;
    bool attributePaneOpen_ = false;
    bool filesPaneOpen_ = true;
    bool fillingAttributes_ = false;
    bool parseErrorShown_ = false;
    // The document as the last edit, undo or redo left it; every change of the model goes
    // through runEdit, an undo or redo, or a rebuild, each of which renews or drops it.
    std::shared_ptr<const DocumentState> currentState_;
    bool saving_ = false;  // a save reloads the file it wrote: the undo history stays
    // The tree's expanded items and selection by place, kept across a reload.
    std::vector<std::vector<int>> expandedPaths() const;
    void restoreView(const std::vector<std::vector<int>>& expanded,
                     const std::vector<int>& selected);
    std::vector<std::vector<int>> savedExpanded_;
    std::vector<int> savedSelection_;
    Tab shownTab_ = NormalTab;
    std::optional<vers::V2Object> v2_;
    packaging::ExtractOptionsDialog* extractOptions_ = nullptr;
    bool validationShown_ = false;  // the processing log lists validation errors by line

    std::map<QString, QAction*> actions_;
    QList<QAction*> recentItems_;
    QAction* recentSeparator_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* insertMenu_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QMenu* attributeMenu_ = nullptr;
    QMenu* filesMenu_ = nullptr;
    QMenu* textMenu_ = nullptr;
    QTabWidget* PageControl_ = nullptr;
    QWidget* normalPage_ = nullptr;
    QSplitter* normalSplitter_ = nullptr;
    QTreeWidget* FilesListView_ = nullptr;
    MetadataPanel* metadata_ = nullptr;
    QWidget* metadataArea_ = nullptr;
    QPointer<QWidget> normalFocus_;
    QToolBar* metadataBar_ = nullptr;
    metadata::UsedValues usedValues_;
    TSbld* customFields_ = nullptr;
    // The active metadata map: none is chosen, so no z attribute is written.
    metadata::GridTable map_;
    QSplitter* structureSplitter_ = nullptr;
    QSplitter* listSplitter_ = nullptr;
    QTreeView* TreeView_ = nullptr;
    NodeTreeModel* treeModel_ = nullptr;
    QTreeView* ListView_ = nullptr;
    ChildListModel* childModel_ = nullptr;
    QTableWidget* AttrProperties_ = nullptr;
    pugi::xml_node attributeElement_;
    QLabel* sourceStatus_ = nullptr;
    QPlainTextEdit* EditView_ = nullptr;
    QPlainTextEdit* DtdView_ = nullptr;
    QPlainTextEdit* LogView_ = nullptr;
    QPushButton* cancelBuild_ = nullptr;
    QProgressBar* buildProgress_ = nullptr;
    QDialog* FindDialog1_ = nullptr;
    QLineEdit* findText_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QUndoStack* undo_ = nullptr;
};

}  // namespace vel::app
