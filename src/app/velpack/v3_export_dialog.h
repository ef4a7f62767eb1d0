#pragma once

#include <QDialog>
#include <vector>

#include "packaging/v3_export.h"
#include "platform/file_chooser.h"

class QComboBox;
class QLineEdit;

namespace vel::app {

// File > Export > VERS V3 Object: the object's file, up to two signing keys with their
// passwords, the hash, the history text, the package password when a file is protected, and
// the required metadata the package lacks. Accepting hands the choices to the core.
class V3ExportWindow : public QDialog {
    Q_OBJECT
  public:
    V3ExportWindow(QWidget* parent, const packaging::V3ExportRequest& request,
                   platform::FileChooser& files);
    ~V3ExportWindow() override;

    // What was typed; the passwords move out of the fields, which are cleared.
    packaging::V3ExportChoices takeChoices();

  private:
    void accept() override;

    platform::FileChooser& files_;
    QLineEdit* target_;
    struct KeyRow {
        QLineEdit* file;
        QLineEdit* password;
    };
    std::vector<KeyRow> keys_;
    QComboBox* hash_;
    QLineEdit* event_;
    QLineEdit* packagePassword_ = nullptr;
    std::vector<std::pair<std::string, QLineEdit*>> metadata_;
};

}  // namespace vel::app
