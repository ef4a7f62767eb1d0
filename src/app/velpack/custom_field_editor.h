#pragma once

#include <QDialog>
#include <filesystem>

#include "metadata/custom_fields.h"

class QLineEdit;
class QPlainTextEdit;

namespace vel::app {

class GridWidget;

// The lookup data of one field: its drop-down values, one per line.
class TSrchFrm2 : public QDialog {
    Q_OBJECT

  public:
    TSrchFrm2(QWidget* parent, metadata::CustomFieldEditor& core,
              const std::filesystem::path& helpFile);
    // Shows the file's lines, or an empty text when it does not exist.
    void openFile(const std::filesystem::path& path);
    QLineEdit* pathField() const { return path_; }
    QPlainTextEdit* text() const { return text_; }

  private:
    metadata::CustomFieldEditor& core_;
    QLineEdit* path_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

// Edits custom field schemas; created once, it keeps its grid and file between openings.
class TSbld : public QDialog {
    Q_OBJECT

  public:
    TSbld(QWidget* parent, const std::filesystem::path& programFolder,
          platform::UserMessages& messages, platform::FileChooser& files);
    ~TSbld() override;

    GridWidget* grid() const { return grid_; }
    TSrchFrm2* dataEditor() const { return data_; }
    metadata::CustomFieldEditor& core() { return core_; }
    void editLookupData();

  private:
    metadata::CustomFieldEditor core_;
    GridWidget* grid_ = nullptr;
    TSrchFrm2* data_ = nullptr;
};

}  // namespace vel::app
