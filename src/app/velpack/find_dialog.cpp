/*
 * Runs the modeless Find window. The Search command places it over the current page and shows it.
 * Find Next hands the trimmed text and both check boxes to that page's findNext, and the outcome
 * decides whether the window reports a message or closes. continuing_ is cleared whenever the
 * window finishes, so a later search starts afresh.
 */
#include "app/velpack/find_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/qt_text.h"

namespace vel::app {

FindDialog::FindDialog(WindowSession& session, std::function<Page*()> currentPage,
                       ActionTable& actions, QWidget* window)
    : QDialog(window), session_(session), currentPage_(std::move(currentPage)) {
    setObjectName("FindDialog1");
    setWindowTitle("Find");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel("Fi&nd what:", this));
    findText_ = new QLineEdit(this);
    findText_->setObjectName("findText");
    findRow->addWidget(findText_);
    auto* findNext = new QPushButton("&Find Next", this);
    findNext->setObjectName("findNext");
    findNext->setDefault(true);
    findRow->addWidget(findNext);
    layout->addLayout(findRow);
    auto* optionsRow = new QHBoxLayout;
    wholeWord_ = new QCheckBox("Match &whole word only", this);
    wholeWord_->setObjectName("wholeWord");
    matchCase_ = new QCheckBox("Match &case", this);
    matchCase_->setObjectName("matchCase");
    optionsRow->addWidget(wholeWord_);
    optionsRow->addWidget(matchCase_);
    auto* cancel = new QPushButton("Cancel", this);
    optionsRow->addStretch();
    optionsRow->addWidget(cancel);
    layout->addLayout(optionsRow);
    connect(findNext, &QPushButton::clicked, this,
            [this] { session_.guarded([this] { FindDialog1Find(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &FindDialog::FindDialog1Close);
    // Registers Search1 in the shared action table with Ctrl+F, so menus and toolbar built later
    // find it by that name.
    addCommand(
        actions, window, session_, "Search1", "Search...", "Search", "edit-find",
        [this] { BtnSearchClick(); }, QKeySequence("Ctrl+F"));
}

// A page that refuses searching gets its reason shown, and the window is not shown. Otherwise the
// window sits at the main window's left edge plus the page's own offset, 100 pixels below its top,
// in front, with focus on the text.
void FindDialog::BtnSearchClick() {
    Page* page = currentPage_();
    if (const std::string refusal = page->searchRefusal(); !refusal.empty()) {
        session_.info(refusal);
        return;
    }
    const QRect frame = parentWidget()->frameGeometry();
    move(frame.left() + page->findDialogOffset(), frame.top() + 100);
    show();
    raise();
    findText_->setFocus();
}

void FindDialog::FindDialog1Find() {
    const QString wanted = findText_->text().trimmed();
    // Text of only spaces searches nothing and reports nothing.
    if (wanted.isEmpty()) {
        return;
    }
    const FindOutcome outcome = currentPage_()->findNext(
        wanted, {matchCase_->isChecked(), wholeWord_->isChecked()}, continuing_);
    switch (outcome.kind) {
        case FindOutcome::Found:
            break;
        case FindOutcome::Refused:
            session_.info(outcome.message);
            break;
        case FindOutcome::Closed:
            close();
            // Without a page message the report uses the box's text untrimmed: "abc" gives "abc
            // not found."
            session_.info(outcome.message.empty() ? toStdString(findText_->text()) + " not found."
                                                  : outcome.message);
            if (outcome.focusAfter) {
                outcome.focusAfter->setFocus();
            }
            break;
    }
}

void FindDialog::FindDialog1Close() {
    continuing_ = false;
}

}  // namespace vel::app
