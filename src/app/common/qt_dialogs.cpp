#include "app/common/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/qt_text.h"

namespace vel::app {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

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
        default:
            return MessageAnswer::Cancel;
    }
}

QString toQtFilter(std::string_view filter) {
    const QStringList parts = toQString(filter).split('|');
    QStringList filters;
    static const QRegularExpression shownPatterns(R"(\s*\([^()]*\)\s*$)");
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The dialog shows the patterns in parentheses after the name: a name that already
        // carries them ("Packages (*.xmlp)") would show them twice.
        const QString name = QString(parts[i]).remove(shownPatterns);
        filters << name + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    }
    return filters.join(";;");
}

std::optional<std::filesystem::path> QtFileChooser::chooseOpenFile(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    const QString path = QFileDialog::getOpenFileName(parent_, toQString(title), fromPath(folder),
                                                      toQtFilter(filter));
    return path.isEmpty() ? std::nullopt : std::optional(toPath(path));
}

std::vector<std::filesystem::path> QtFileChooser::chooseOpenFiles(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> chosen;
    for (const QString& path : QFileDialog::getOpenFileNames(
             parent_, toQString(title), fromPath(folder), toQtFilter(filter))) {
        chosen.push_back(toPath(path));
    }
    return chosen;
}

std::optional<std::filesystem::path> QtFileChooser::chooseSaveFile(
    std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
    QFileDialog dialog(parent_, toQString(title), fromPath(folder), toQtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without extension gets the first filter's, as "map" for "*.map".
    const QStringList parts = toQString(filter).split('|');
    if (parts.size() > 1 && parts[1].startsWith("*.") && parts[1].count('*') == 1) {
        dialog.setDefaultSuffix(parts[1].mid(2));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return toPath(dialog.selectedFiles().constFirst());
}

void showHelpTopic(QWidget* parent, const std::filesystem::path& helpFolder, int context) {
    auto* window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QApplication::applicationName() + " Help");
    auto* browser = new QTextBrowser(window);
    const auto page = helpFolder / (std::to_string(context) + ".html");
    browser->setSource(QUrl::fromLocalFile(fromPath(page)));
    if (browser->toPlainText().isEmpty()) {
        browser->setPlainText("No help topic " + QString::number(context) + " in " +
                              fromPath(helpFolder));
    }
    auto* close = new QPushButton("&Close", window);
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(browser);
    layout->addWidget(close, 0, Qt::AlignRight);
    window->resize(560, 420);
    window->show();
}

}  // namespace vel::app
