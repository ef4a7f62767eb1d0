/*
 * Implements the core's message and file-choosing interfaces with Qt dialogs, and adds shared
 * window helpers. QtMessages and QtFileChooser turn the core's kinds, button sets and
 * "|"-separated filters into QMessageBox and QFileDialog settings, run the dialogs modally, and
 * map the result back to the core's answer or path types. Each file dialog runs through
 * execFileDialog, which sizes it with sizeForText first. showHelpTopic builds one non-modal help
 * window per parent, listing a folder's HTML pages, and keeps the list's selection and the
 * browser's page in step; later calls find that window again by its object name.
 */
#include "app/common/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/qt_text.h"

#include <algorithm>
#include <vector>

namespace vel::app {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

// The kind picks the icon and the button set picks the standard buttons, then the box runs
// modally; its result is mapped back, and anything other than Ok, Yes or No becomes Cancel.
MessageAnswer QtMessages::show(MessageKind kind, std::string_view text, MessageButtons buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(QApplication::applicationName());
    box.setText(toQString(text));
    switch (kind) {
        case MessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageKind::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        // Cancel, and any other result exec may return, land here.
        default:
            return MessageAnswer::Cancel;
    }
}

// Reads the filter as alternating name and pattern fields; a trailing name with no pattern field
// is dropped, because the loop needs i + 1 in range. Example: "Packages
// (*.xmlp)|*.xmlp;*.xml|All|*" gives "Packages (*.xmlp *.xml);;All (*)".
QString toQtFilter(std::string_view filter) {
    const QStringList parts = toQString(filter).split('|');
    QStringList filters;
    // Matches only one parenthesised group at the end of the name, with the blanks around it; a
    // group containing parentheses does not match.
    static const QRegularExpression shownPatterns(R"(\s*\([^()]*\)\s*$)");
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The dialog shows the patterns in parentheses after the name: a name that already
        // carries them ("Packages (*.xmlp)") would show them twice.
        const QString name = QString(parts[i]).remove(shownPatterns);
        // Qt separates a filter's patterns with spaces, the core with ';'.
        filters << name + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    }
    return filters.join(";;");
}

// Grows the dialog to at least 120 average characters by 30 lines before it runs, then returns
// exec's result, which callers compare with QDialog::Accepted.
int execFileDialog(QFileDialog& dialog) {
    sizeForText(&dialog, 120, 30);
    return dialog.exec();
}

std::optional<std::filesystem::path> QtFileChooser::chooseOpenFile(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    QFileDialog dialog(parent_, toQString(title), fromPath(folder), toQtFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancel and an accept with nothing selected both count as no choice; constFirst below needs
    // a non-empty list.
    if (execFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return toPath(dialog.selectedFiles().constFirst());
}

std::vector<std::filesystem::path> QtFileChooser::chooseOpenFiles(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    QFileDialog dialog(parent_, toQString(title), fromPath(folder), toQtFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::filesystem::path> chosen;
    // A cancel leaves `chosen` empty, so an empty vector means nothing was chosen.
    if (execFileDialog(dialog) == QDialog::Accepted) {
        for (const QString& path : dialog.selectedFiles()) {
            chosen.push_back(toPath(path));
        }
    }
    return chosen;
}

std::optional<std::filesystem::path> QtFileChooser::chooseSaveFile(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    QFileDialog dialog(parent_, toQString(title), fromPath(folder), toQtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without extension gets the first filter's, as "map" for "*.map".
    const QStringList parts = toQString(filter).split('|');
    // Example: "Maps|*.map" sets the suffix "map"; "All|*" and "Maps|*.map;*.m2" (two '*') set
    // none, and a filter with no '|' has only one part.
    if (parts.size() > 1 && parts[1].startsWith("*.") && parts[1].count('*') == 1) {
        dialog.setDefaultSuffix(parts[1].mid(2));
    }
    if (execFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return toPath(dialog.selectedFiles().constFirst());
}

// Width is average character width times `columns`, height is line spacing times `lines`; the
// result is raised to the size hint and the current size, so the window never shrinks. It is then
// capped at nine tenths of the screen's available area, and that cap wins over both. Example: 7 px
// characters and 16 px lines with 120 by 30 ask for 840 by 480. A window without a screen is not
// capped.
void sizeForText(QWidget* window, int columns, int lines) {
    const QFontMetrics metrics = window->fontMetrics();
    QSize wanted(metrics.averageCharWidth() * columns, metrics.lineSpacing() * lines);
    wanted = wanted.expandedTo(window->sizeHint()).expandedTo(window->size());
    if (const QScreen* screen = window->screen()) {
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    window->resize(wanted);
}

void showPathColumn(QTreeView* list) {
    list->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = list->header();
    // Without this the last column would take spare room too, instead of leaving it all to the
    // path column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

namespace {

// A help folder's pages by title, the folder's contents page first.
struct HelpPage {
    QString title;
    QString file;
};

// Returns the trimmed text of the first <title> in the first 4096 bytes. A page with no title
// there is named by its file's base name, as "7000" for "7000.html". An unreadable file gives an
// empty title.
QString pageTitle(const QString& file) {
    QFile page(file);
    if (!page.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The title is in the head: a small read is enough.
    static const QRegularExpression title("<title>([^<]*)</title>",
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = title.match(QString::fromUtf8(page.read(4096)));
    return found.hasMatch() ? found.captured(1).trimmed() : QFileInfo(file).baseName();
}

// Lists the readable *.html files in name order, titles each, and stable-sorts them:
// `contents`.html first, the rest by locale-aware title. Matching "/" plus the name keeps
// "17000.html" from passing for "7000.html". With `contents` -1, no file ends in "/-1.html", so
// all pages sort by title.
std::vector<HelpPage> helpPages(const QString& folder, int contents) {
    std::vector<HelpPage> pages;
    const QFileInfoList files =
        QDir(folder).entryInfoList({"*.html"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        pages.push_back({pageTitle(file.filePath()), file.filePath()});
    }
    const QString first = QString::number(contents) + ".html";
    std::stable_sort(pages.begin(), pages.end(), [&](const HelpPage& a, const HelpPage& b) {
        const bool aFirst = a.file.endsWith("/" + first);
        const bool bFirst = b.file.endsWith("/" + first);
        if (aFirst != bFirst) {
            return aFirst;
        }
        return QString::localeAwareCompare(a.title, b.title) < 0;
    });
    return pages;
}

// The contents page of a help folder: its smallest context number that is a program's
// contents page, else its first page.
int contentsTopic(const QString& folder) {
    // Tries these numbers in this fixed order and returns the first whose page exists, or -1 when
    // none does.
    for (int contents : {7000, 56355, 1998}) {
        if (QFileInfo::exists(folder + "/" + QString::number(contents) + ".html")) {
            return contents;
        }
    }
    return -1;
}

}  // namespace

void showHelpTopic(QWidget* parent, const std::filesystem::path& helpFolder, int context) {
    const QString folder = fromPath(helpFolder);
    const QString page = folder + "/" + QString::number(context) + ".html";
    // One help window per owner: a second request shows its topic in the same window.
    auto* window =
        parent ? parent->findChild<QDialog*>("HelpWindow", Qt::FindDirectChildrenOnly) : nullptr;
    QTextBrowser* browser = nullptr;
    QListWidget* contents = nullptr;
    if (window != nullptr) {
        // Found by type: the window holds one browser and one list, both built below.
        browser = window->findChild<QTextBrowser*>();
        contents = window->findChild<QListWidget*>();
    } else {
        window = new QDialog(parent);
        window->setObjectName("HelpWindow");
        // Deleted on close, so the next request after closing builds a fresh window and reads the
        // folder's pages again.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QApplication::applicationName() + " Help");
        window->setSizeGripEnabled(true);
        auto* splitter = new QSplitter(window);
        contents = new QListWidget(splitter);
        contents->setObjectName("HelpContents");
        contents->setAccessibleName("Help contents");
        for (const HelpPage& entry : helpPages(folder, contentsTopic(folder))) {
            auto* item = new QListWidgetItem(entry.title, contents);
            // The page's URL is kept in UserRole; both connections below compare against it.
            item->setData(Qt::UserRole, QUrl::fromLocalFile(entry.file));
            item->setToolTip(entry.title);
        }
        browser = new QTextBrowser(splitter);
        browser->setObjectName("HelpText");
        browser->setAccessibleName("Help topic");
        // Pages link to each other by file name; other links go to the desktop's browser.
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(true);
        // Relative names are also looked up in the help folder.
        browser->setSearchPaths({folder});
        splitter->addWidget(contents);
        splitter->addWidget(browser);
        // Only the page grows when the window widens.
        splitter->setStretchFactor(1, 1);
        // The list as wide as its longest title, the page as wide as 80 characters.
        const int listWidth = contents->sizeHintForColumn(0) + 2 * contents->frameWidth() +
                              contents->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int pageWidth = window->fontMetrics().averageCharWidth() * 80;
        splitter->setSizes({listWidth, pageWidth});
        auto* back = new QPushButton(themedIcon("go-previous"), "&Back", window);
        back->setEnabled(false);
        auto* forward = new QPushButton(themedIcon("go-next"), "&Forward", window);
        forward->setEnabled(false);
        auto* close = new QPushButton("&Close", window);
        close->setDefault(true);
        QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
        QObject::connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
        // Back and Forward start disabled and follow the browser's history.
        QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
        QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);
        QObject::connect(
            contents, &QListWidget::currentItemChanged, browser, [browser](QListWidgetItem* item) {
                // Skipping an equal URL keeps a click on the page already shown from reloading it.
                if (item != nullptr && browser->source() != item->data(Qt::UserRole).toUrl()) {
                    browser->setSource(item->data(Qt::UserRole).toUrl());
                }
            });
        QObject::connect(browser, &QTextBrowser::sourceChanged, contents,
                         [contents](const QUrl& shown) {
                             for (int row = 0; row < contents->count(); ++row) {
                                 // A followed link may be relative: the page's file
                                 // name tells it.
                                 if (contents->item(row)->data(Qt::UserRole).toUrl().fileName() ==
                                     shown.fileName()) {
                                     // Blocking the list's signals keeps this selection from
                                     // firing currentItemChanged and calling setSource again.
                                     const QSignalBlocker quiet(contents);
                                     contents->setCurrentRow(row);
                                 }
                             }
                         });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(back);
        buttons->addWidget(forward);
        buttons->addStretch(1);
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(splitter, 1);
        layout->addLayout(buttons);
        // The list and page widths plus four characters of margin, and 34 lines high.
        window->resize(listWidth + pageWidth + window->fontMetrics().averageCharWidth() * 4,
                       window->fontMetrics().lineSpacing() * 34);
    }
    // A missing topic page shows a plain-text note in the same window instead of failing.
    if (QFileInfo(page).isFile()) {
        browser->setSource(QUrl::fromLocalFile(page));
    } else {
        browser->setPlainText("No help topic " + QString::number(context) + " in " + folder);
    }
    // Raising and activating bring a reused window to the front, as well as a new one.
    window->show();
    window->raise();
    window->activateWindow();
}

// Runs modally; showHelp is called only after the box has closed, and only when Help was the
// button clicked and a callable was given. Escape acts as Ok, so closing the box never opens help.
void showAbout(QWidget* parent, const QIcon& icon, const QString& text,
               const std::function<void()>& showHelp) {
    QMessageBox box(parent);
    box.setWindowTitle("About " + QApplication::applicationName());
    box.setIconPixmap(icon.pixmap(64, 64));
    box.setText(text);
    box.setInformativeText(
        "Proprietary software of WRFD. All rights reserved.\n"
        "Icons from the Breeze icon theme, under the GNU Lesser General Public License "
        "version 3 or later.");
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton* help = box.addButton("&Help", QMessageBox::HelpRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == help && showHelp) {
        showHelp();
    }
}

}  // namespace vel::app
