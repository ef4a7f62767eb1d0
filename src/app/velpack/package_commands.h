#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/velpack/page.h"
#include "packaging/build_command.h"
#include "packaging/extract_command.h"
#include "packaging/new_document.h"

class QProgressBar;
class QPushButton;
class QUndoStack;

namespace vel::app {

// The package commands of the File and Tools menus (New, Open, Save, Save As, Build, Extract,
// Batch, Validate), each a few lines over the core's commands. What they change in the views
// they announce through the session's notices.
class PackageCommands : public QObject {
    Q_OBJECT

  public:
    PackageCommands(WindowSession& session, QUndoStack& undo, const MainFormSeams& seams,
                    ActionTable& actions, QWidget* window, QProgressBar* progress,
                    QPushButton* cancelBuild);
    ~PackageCommands() override;

    packaging::PackageBuildCommand& buildCommand() { return *build_; }
    // The metadata grid's rows that the batch build writes into every package.
    std::function<std::vector<std::string>()> batchMetadataLines;
    // Opens a file as a recent-files item does: the unsaved-changes question, then the file.
    void openDocument(const std::filesystem::path& path);
    void updateActions(int tab);

  public slots:
    void FileOpen1Execute();
    void xmlPackage1Click();  // File > New > XML Package...
    void FileNew1Execute();   // File > New > VERS Encapsulated Object...
    void BatchPackageBuild1Click();
    void FileSave1Execute();
    void FileSaveAs1Execute();
    void BuildPackage1Click();
    void ExtractFiles1Click();
    void ExportVeo31Click();  // File > Export > VERS V3 Object...
    void BtnStopClick();
    void Validate1Click();

  private:
    void buildActions(ActionTable& actions);
    // Replaces the document with the kind's skeleton; the views are reset also on failure.
    void GenerateDocumentInstance(packaging::SkeletonKind kind);
    void reportGenerationFailure(const std::exception& e);
    void afterSave(bool saved);
    // Opens a template as the new document; false (after the error box) when it cannot.
    bool openTemplate(const std::string& path);
    // The files of an object made by other tools that the user ticks, and the folder; nothing
    // when the dialog is cancelled or nothing is ticked.
    struct ObjectFiles {
        std::vector<std::string> wanted;
        std::string folder;
    };
    std::optional<ObjectFiles> chooseObjectFiles(std::vector<std::string> rows,
                                                 bool useFolderNames);
    void extractV2Documents();
    void extractV3Files();

    WindowSession& session_;
    QUndoStack& undo_;
    ActionTable& actions_;
    QWidget* window_;
    QProgressBar* progress_;
    QPushButton* cancelBuild_;
    std::unique_ptr<packaging::BuildOptionsDialog> ownBuildOptions_;
    std::unique_ptr<packaging::ExtractOptionsDialog> ownExtractOptions_;
    std::unique_ptr<packaging::PasswordDialog> ownExtractionPassword_;
    std::unique_ptr<packaging::AssociatedPrograms> ownPrograms_;
    packaging::ExtractOptionsDialog* extractOptions_ = nullptr;
    std::unique_ptr<packaging::PackageBuildCommand> build_;
    std::unique_ptr<packaging::ExtractFilesCommand> extract_;
};

}  // namespace vel::app
