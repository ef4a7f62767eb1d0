#pragma once

#include "app/velpack/page.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vel::app {

// The read-only text tabs: Source (the document as it will be written), DTD (the DTD in force)
// and Processing (the log, with the build's progress and cancel button).
class TextPage : public Page {
    Q_OBJECT

  public:
    enum class Kind { Source, Dtd, Processing };
    TextPage(WindowSession& session, Kind kind, QMenu* contextMenu);

    QPlainTextEdit* view() const { return view_; }
    QLabel* status() const { return status_; }
    QPushButton* cancelButton() const { return cancelBuild_; }
    QProgressBar* progress() const { return progress_; }
    // Source: the text that did not parse, with the place where it failed.
    void showParseError(const editor::ParseErrorInfo& error);

    void enter() override;
    ClipboardTarget clipboardTarget() const override;
    int findDialogOffset() const override;
    FindOutcome findNext(const QString& wanted, const FindOptions& options,
                         bool& continuing) override;

  signals:
    void cancelBuildClicked();

  private:
    void validationLineClicked();

    Kind kind_;
    QPlainTextEdit* view_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancelBuild_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool validationShown_ = false;  // the processing log lists validation errors by line
};

}  // namespace vel::app
