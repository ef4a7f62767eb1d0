#pragma once

#include <QDialog>
#include <functional>

#include "app/velpack/page.h"

class QCheckBox;
class QLineEdit;

namespace vel::app {

// Edit > Search: a modeless dialog that searches the page shown, the tree from its selection
// or a text view.
class FindDialog : public QDialog {
    Q_OBJECT

  public:
    FindDialog(WindowSession& session, std::function<Page*()> currentPage, ActionTable& actions,
               QWidget* window);

  public slots:
    void BtnSearchClick();
    void FindDialog1Find();
    void FindDialog1Close();

  private:
    WindowSession& session_;
    std::function<Page*()> currentPage_;
    QLineEdit* findText_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    bool continuing_ = false;  // the tree is searched on from the node found last
};

}  // namespace vel::app
