#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "packaging/new_document.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vel::app {

// "Create New File": Tnewxmlp for native documents, Tnewvers for VEOs. The choice is the
// index of the checked "New File Type" item, in the order of the choice enums.
class TNewDocumentDialog : public QDialog {
    Q_OBJECT

  public:
    TNewDocumentDialog(QWidget* parent, bool veo, platform::UserMessages& messages,
                       platform::FileChooser& files, const std::string& defaultTemplate);

    int choice() const;
    bool fileTemplate() const;  // Tnewvers: Template Type "File"
    std::string templatePath() const;
    bool setAsDefault() const;
    // What the Help button shows.
    std::function<void()> showHelp;

  private:
    void typeChosen();
    void browse();
    void okClicked();

    bool veo_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
    QButtonGroup* rgType_ = nullptr;
    QButtonGroup* templateType_ = nullptr;
    QGroupBox* templateTypeBox_ = nullptr;
    QLineEdit* TemplateFileEdit_ = nullptr;
    QPushButton* btnseltmplt_ = nullptr;
    QCheckBox* cbSetAsDef_ = nullptr;
};

}  // namespace vel::app
