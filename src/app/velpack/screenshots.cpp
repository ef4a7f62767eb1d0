// Saves a picture of each tab and each main dialog of velpack, on a sample package and a sample
// VEO, for a person to look at (scripts/screenshots runs it under Xvfb).
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <iostream>

#include "app/common/qt_text.h"
#include "app/velpack/editor_dialogs.h"
#include "app/velpack/icons.h"
#include "app/velpack/main_window.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/node_tree_model.h"
#include "app/velpack/preferences_dialog.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;
using vel::app::TMainForm;

namespace {

// Answers every message box with OK and says what it would have shown.
class PrintedMessages : public vel::platform::UserMessages {
  public:
    vel::platform::MessageAnswer show(vel::platform::MessageKind, std::string_view text,
                                      vel::platform::MessageButtons) override {
        std::cerr << "message: " << text << "\n";
        return vel::platform::MessageAnswer::Yes;
    }
};

void save(QWidget* widget, const QString& folder, const QString& name) {
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    if (!widget->grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
    } else {
        std::cout << path.toStdString() << "\n";
    }
}

// Saves the next modal dialog once it shows, then cancels it.
void grabNextModal(const QString& folder, const QString& name) {
    QTimer::singleShot(200, [folder, name] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            save(dialog, folder, name);
            if (auto* modal = qobject_cast<QDialog*>(dialog)) {
                modal->reject();
            }
        }
    });
}

void tabs(TMainForm& window, const QString& folder, const QString& prefix) {
    static const char* names[] = {"normal", "structure", "source", "dtd", "processing"};
    for (int tab = 0; tab < 5; ++tab) {
        if (!window.pages()->isTabVisible(tab)) {
            continue;
        }
        window.showTab(static_cast<TMainForm::Tab>(tab));
        save(&window, folder, prefix + "-" + names[tab]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora(tm)");
    if (argc < 4) {
        std::cerr << "usage: velpack-screenshots DIR PACKAGE VEO [PROGRAM-FOLDER]\n";
        return 2;
    }
    const QString folder = argv[1];
    QDir().mkpath(folder);
    const fs::path package = argv[2];
    const fs::path veo = argv[3];
    const fs::path home = argc > 4 ? fs::path(argv[4]) : fs::path(argv[0]).parent_path();

    vel::platform::MemorySettings settings;
    PrintedMessages messages;
    TMainForm window(home, settings, {&messages, nullptr, nullptr});
    window.resize(1000, 640);
    window.show();
    QApplication::processEvents();
    save(&window, folder, "start");

    window.openDocument(package);
    QApplication::processEvents();
    window.metadataPanel()->setSubject("Finance:Audit");
    tabs(window, folder, "package");
    // The metadata dialogs of the Normal tab.
    window.showTab(TMainForm::NormalTab);
    if (QTreeWidgetItem* file = window.filesList()->topLevelItem(0)) {
        window.filesList()->setCurrentItem(file);
        grabNextModal(folder, "dialog-document-metadata");
        window.normalPage()->FilesListViewDblClick();
    }
    grabNextModal(folder, "dialog-subject-selector");
    window.metadataPanel()->findChild<QPushButton*>("Button2")->click();
    grabNextModal(folder, "dialog-subject-tree-manager");
    window.metadataPanel()->findChild<QPushButton*>("stms")->click();
    grabNextModal(folder, "dialog-custom-field-editor");
    window.normalPage()->CustomFieldEditor1Click();
    window.updateActions();
    grabNextModal(folder, "dialog-export-v3");
    window.findChild<QAction*>("ExportVeo3")->trigger();
    // A selected entry with its child list and attributes.
    window.showTab(TMainForm::StructureTab);
    window.tree()->expandAll();
    if (auto meta = window.session().model.documentElement().child("PackageMetadata")) {
        window.selectNode(meta.first_child());
    }
    save(&window, folder, "package-structure-selected");

    window.findDialog()->show();
    save(window.findDialog(), folder, "dialog-find");
    window.findDialog()->hide();

    vel::app::TPrefsForm prefs(&window, settings, home, messages);
    for (int tab = 0; tab < prefs.tabs()->count(); ++tab) {
        prefs.tabs()->setCurrentIndex(tab);
        prefs.show();
        save(&prefs, folder, QString("dialog-preferences-%1").arg(tab + 1));
    }
    prefs.hide();

    vel::app::TTextForm text(&window, settings);
    text.editor()->setPlainText("Annual report 2024");
    text.resize(400, 300);
    text.show();
    save(&text, folder, "dialog-text");
    text.hide();

    vel::app::QtEditorDialogs dialogs(&window, settings);
    grabNextModal(folder, "dialog-attribute");
    dialogs.askAttribute("name", "Title");
    grabNextModal(folder, "dialog-instruction");
    dialogs.askProcessingInstruction("review", "by=\"registry\"");
    grabNextModal(folder, "dialog-comment");
    dialogs.askComment("Checked by the registry");
    grabNextModal(folder, "dialog-select-element");
    dialogs.chooseElement({"PackageMetadata", "DocumentEncoding"}, "Select Element :");
    grabNextModal(folder, "dialog-remove-files");
    dialogs.chooseFilesToRemove({"/records/minutes.txt", "/records/budget.csv"}, {1});

    window.openDocument(veo);
    QApplication::processEvents();
    window.tree()->expandAll();
    tabs(window, folder, "veo");
    return 0;
}
