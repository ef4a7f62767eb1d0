#pragma once

#include <QWidget>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "metadata/grid_table.h"
#include "metadata/package_metadata.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vel::app {

class GridWidget;

// The schema-driven metadata grid with its subject field, check boxes, row and clear commands
// and schema box: the upper part of the Normal tab, and the page of the document metadata
// dialog. The rules live in metadata/package_metadata; this only shows them.
class MetadataPanel : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { Package, Document };

    MetadataPanel(Mode mode, std::filesystem::path programFolder, platform::UserMessages& messages,
                  platform::VelpackSettings& settings, metadata::UsedValues& used,
                  QWidget* parent = nullptr);

    GridWidget* grid() const { return grid_; }
    QLineEdit* subjectField() const { return subject_; }
    QComboBox* schemaBox() const { return schema_; }
    QCheckBox* autoSizeBox() const { return autoSize_; }
    QCheckBox* multiLineBox() const { return multiLine_; }
    QCheckBox* protectNameBox() const { return protectName_; }
    const metadata::GridTable& fieldKinds() const { return fieldKinds_; }

    // The schema list from the folder (written to schemas.txt for the Normal tab).
    void fillSchemaList(bool writeNames);
    // The check boxes from the settings, then the current schema loaded over the grid: the
    // start-up steps, run again after Preferences.
    void applySettings();
    // Empties the grid and loads the schema named by the box, with its field kinds.
    void chooseSchema();
    void setSchemaName(const std::string& name);
    std::string schemaName() const;
    // Fills values and subject from the meta elements below `container`.
    void loadValues(pugi::xml_node container);
    metadata::GridTable table() const;
    // Shows the table as it is; no edit is counted.
    void showTable(const metadata::GridTable& table) { setGrid(table); }
    std::string subject() const;
    void setSubject(const std::string& text);
    void refreshSubjectLabel();
    // The protect-name setting changed (here or in the other grid).
    void refreshProtection();
    void closeEditor();
    // After the Custom Field Editor: the current schema's field kinds again.
    void reloadFieldKinds();

  signals:
    // An edit that the metadata-changed rules count.
    void edited();
    void protectionChanged();
    void subjectSelectorRequested();
    void subjectTreeRequested();

  private:
    void setAutoSize(bool on);
    void setMultiLine(bool on, int rowHeight);
    void cellChanged(int row, int column);
    void setGrid(const metadata::GridTable& table);

    Mode mode_;
    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    platform::VelpackSettings& settings_;
    metadata::UsedValues& used_;
    metadata::SchemaFolder schemas_;
    metadata::GridTable fieldKinds_;
    bool filling_ = false;

    QLabel* subjectLabel_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QCheckBox* autoSize_ = nullptr;
    QCheckBox* multiLine_ = nullptr;
    QCheckBox* protectName_ = nullptr;
    QComboBox* schema_ = nullptr;
    GridWidget* grid_ = nullptr;
};

}  // namespace vel::app
