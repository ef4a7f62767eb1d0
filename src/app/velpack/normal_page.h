#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "app/velpack/page.h"
#include "metadata/grid_table.h"
#include "metadata/package_metadata.h"

class QMenu;
class QToolBar;
class QTreeWidget;

namespace vel::app {

class MetadataPanel;
class TSbld;

// The Normal tab: the package metadata grid with its schema toolbar, and the included files
// with their document metadata.
class NormalPage : public Page {
    Q_OBJECT

  public:
    NormalPage(WindowSession& session, ActionTable& actions);
    // Fills the schema list and the grid's options from the settings, once they are read.
    void loadSchemas();

    QTreeWidget* filesList() const { return FilesListView_; }
    MetadataPanel* metadataPanel() const { return metadata_; }
    TSbld* customFieldEditor() const { return customFields_; }
    bool filesPaneOpen() const { return filesPaneOpen_; }

    // The document's values into the grid, and the grid into the document (one undo step);
    // silent for the build command.
    void LoadPackageMetadata();
    void ApplyPackageMetadata(bool silent);
    void RebuildFilesList();
    void setFilesPane(bool open);
    // The metadata grid and its toolbar: hidden for an object that is read-only.
    void setMetadataShown(bool shown);
    // A document was opened: the schema's defaults come back before anything else is shown.
    void resetMetadata();
    // Skips the grid's refill on the next entry (coming straight from Processing).
    void skipNextRefill() { skipRefill_ = true; }
    // The grid's rows as the batch build writes them into every package.
    std::vector<std::string> batchMetadataLines();
    // The settings the grid keeps: schema, autosize and multiline.
    void saveSettings(platform::VelpackSettings& settings) const;

    bool leave() override;
    void enter() override;
    void updateActions(int tab) override;
    ClipboardTarget clipboardTarget() const override;
    std::string searchRefusal() const override { return "Search not available on this tab."; }

  public slots:
    void SelectFiles1Click();
    void RemoveFile1Click();
    void RemoveFile2Click();
    void FilesListViewDblClick();
    void CustomFieldEditor1Click();
    void SaveSchemaClick();
    void DeleteSchemaClick();
    void IncludedFiles1Click();

  private:
    void buildWidgets();
    void nativeDocumentReady(bool isTemplate);
    // The control of the page the user last worked in, while the page shows.
    QWidget* lastControl() const;

    ActionTable& actions_;
    bool filesPaneOpen_ = true;
    bool skipRefill_ = false;
    QTreeWidget* FilesListView_ = nullptr;
    MetadataPanel* metadata_ = nullptr;
    QWidget* metadataArea_ = nullptr;
    QToolBar* metadataBar_ = nullptr;
    QMenu* filesMenu_ = nullptr;
    QPointer<QWidget> lastFocus_;
    metadata::UsedValues usedValues_;
    TSbld* customFields_ = nullptr;
    // The active metadata map: none is chosen, so no z attribute is written.
    metadata::GridTable map_;
};

}  // namespace vel::app
