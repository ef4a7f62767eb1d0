/*
 * Builds one read-only, fixed-font, unwrapped text page whose role is set by its kind: a source
 * view with a parse-error status line, a DTD view refreshed from the session's document, or a
 * processing log with build progress and a cancel button. The page reacts to WindowSession signals
 * rather than polling. In the log, after validation has listed errors, putting the cursor on a
 * line starting with "Line N" asks the session for the source tab and then line N, which the
 * source page follows only while it is the current page.
 */
#include "app/velpack/text_pages.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/common/guarded.h"
#include "app/common/qt_text.h"
#include "engine/file_io.h"

namespace vel::app {

TextPage::TextPage(WindowSession& session, Kind kind, QMenu* contextMenu)
    : Page(session), kind_(kind) {
    auto* layout = new QVBoxLayout(this);
    // Only the processing and source pages keep the layout's default margins.
    if (kind_ != Kind::Processing && kind_ != Kind::Source) {
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Indexed by the kind's integer value, so this order has to follow the declaration order of
    // Kind.
    static const char* const names[] = {"EditView", "DtdView", "LogView"};
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(names[static_cast<int>(kind_)]);
    view_->setReadOnly(true);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this, contextMenu](const QPoint& at) {
                contextMenu->popup(view_->viewport()->mapToGlobal(at));
            });
    switch (kind_) {
        case Kind::Source:
            status_ = new QLabel(this);
            status_->setObjectName("SourceStatus");
            status_->setVisible(false);
            layout->addWidget(status_);
            layout->addWidget(view_);
            // Validation's errors lead here, to their line.
            connect(&session_, &WindowSession::sourceLineWanted, this, [this](int line) {
                if (!isCurrentPage()) {
                    return;
                }
                // Validation counts lines from 1 and blocks from 0; a line of 0 or below goes to
                // the first block.
                QTextCursor at(view_->document()->findBlockByNumber(std::max(0, line - 1)));
                view_->setTextCursor(at);
                view_->centerCursor();
            });
            break;
        case Kind::Dtd:
            layout->addWidget(view_);
            // A DTD change and a replaced document both reload the view from the document's DTD
            // text.
            for (auto notice : {&WindowSession::dtdChanged, &WindowSession::documentReplaced}) {
                connect(&session_, notice, this,
                        [this] { view_->setPlainText(toQString(document().dtd.text())); });
            }
            break;
        case Kind::Processing:
            layout->addWidget(view_);
            cancelBuild_ = new QPushButton("&Cancel Build", this);
            cancelBuild_->setObjectName("CancelBuild");
            cancelBuild_->setEnabled(false);  // only while a build runs
            cancelBuild_->setToolTip("Cancel the current package build process");
            cancelBuild_->setStatusTip("Cancel Build Process");
            connect(cancelBuild_, &QPushButton::clicked, this, &TextPage::cancelBuildClicked);
            progress_ = new QProgressBar(this);
            progress_->setObjectName("BuildProgress");
            progress_->setVisible(false);
            layout->addWidget(progress_);
            layout->addWidget(cancelBuild_, 0, Qt::AlignRight);
            // Log lines are appended as they arrive and cleared on request.
            connect(&session_, &WindowSession::logAdded, view_, &QPlainTextEdit::appendPlainText);
            connect(&session_, &WindowSession::logCleared, view_, &QPlainTextEdit::clear);
            // validationShown_ records whether the log lists validation errors; opening a file
            // resets it.
            connect(&session_, &WindowSession::validated, this,
                    [this](bool errorsListed) { validationShown_ = errorsListed; });
            connect(&session_, &WindowSession::opened, this, [this] { validationShown_ = false; });
            connect(view_, &QPlainTextEdit::cursorPositionChanged, this,
                    &TextPage::validationLineClicked);
            break;
    }
}

void TextPage::enter() {
    // Only the source page reloads on entry; it is cleared first, so with an empty model it stays
    // empty.
    if (kind_ != Kind::Source) {
        return;
    }
    view_->clear();
    status_->setVisible(false);
    if (session_.v2) {
        // The file as it stands, so that the lines are those validation names.
        const WaitCursor busy;
        try {
            view_->setPlainText(toQString(engine::readWholeFile(document().fileName())));
        } catch (const std::exception& e) {
            // A read failure shows the error text in the view instead of the file.
            view_->setPlainText(toQString(e.what()));
        }
    } else if (!document().model.empty()) {
        const WaitCursor busy;
        view_->setPlainText(toQString(document().model.serialize()));
    }
    // A reload leaves the document unmodified; showParseError sets it modified instead.
    view_->document()->setModified(false);
    view_->setFocus();
}

void TextPage::showParseError(const editor::ParseErrorInfo& error) {
    view_->setPlainText(toQString(error.text));
    status_->setText(QString("Error on line: %1 position: %2 abs at: %3 error msg: %4")
                         .arg(error.line)
                         .arg(error.column)
                         .arg(error.offset)
                         .arg(toQString(error.message)));
    status_->setVisible(true);
    // The error offset counts bytes of the text and is clamped to 0 through the text's size; the
    // prefix up to it is converted so its QString length gives the character position. Example:
    // offset 40 in a 30-byte text clamps to 30, the whole text.
    const auto bytes = static_cast<std::size_t>(std::max<long long>(0, error.offset));
    const int at = static_cast<int>(
        toQString(std::string_view(error.text).substr(0, std::min(bytes, error.text.size())))
            .size());
    QTextCursor cursor = view_->textCursor();
    // characterCount includes a final paragraph separator, so the last valid position is one less.
    cursor.setPosition(std::min(at, static_cast<int>(view_->document()->characterCount() - 1)));
    view_->setTextCursor(cursor);
    view_->document()->setModified(true);
    view_->ensureCursorVisible();
}

void TextPage::validationLineClicked() {
    if (!validationShown_ || !isCurrentPage()) {
        return;
    }
    // Only a line starting with "Line " and digits leads to the source.
    static const QRegularExpression errorLine("^Line (\\d+)");
    const QRegularExpressionMatch match = errorLine.match(view_->textCursor().block().text());
    if (!match.hasMatch()) {
        return;
    }
    emit session_.tabWanted(SourceTab);
    emit session_.sourceLineWanted(match.captured(1).toInt());
}

ClipboardTarget TextPage::clipboardTarget() const {
    ClipboardTarget target;
    target.textView = view_;
    return target;
}

int TextPage::findDialogOffset() const {
    return view_->width() - 354;
}

// On the DTD and log pages, a search with no selection starts at the top; otherwise it starts
// after the selection or cursor, so repeated calls step to the next match. No match returns Closed
// with the view.
FindOutcome TextPage::findNext(const QString& wanted, const FindOptions& options, bool&) {
    QTextCursor from = view_->textCursor();
    if (kind_ != Kind::Source && !from.hasSelection()) {
        from.setPosition(0);  // the DTD and the log are searched from the top
    } else {
        from.setPosition(from.selectionEnd());
    }
    QTextDocument::FindFlags flags;
    if (options.matchCase) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    if (options.wholeWord) {
        flags |= QTextDocument::FindWholeWords;
    }
    const QTextCursor found = view_->document()->find(wanted, from, flags);
    if (found.isNull()) {
        return {FindOutcome::Closed, {}, view_};
    }
    view_->setTextCursor(found);
    view_->ensureCursorVisible();
    return {FindOutcome::Found, {}, nullptr};
}

}  // namespace vel::app
