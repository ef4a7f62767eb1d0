// Saves a picture of every window and dialog of velpack, velfind and velmap, on a sample package,
// a sample VEO and a sample V2 object, for a person to look at (scripts/screenshots runs it under
// Xvfb at two scales and with a dark palette).
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "app/common/help_topics.h"
#include "app/common/icons.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velfind/find_window.h"
#include "app/velmap/map_window.h"
#include "app/velpack/batch_window.h"
#include "app/velpack/custom_field_editor.h"
#include "app/velpack/editor_dialogs.h"
#include "app/velpack/icons.h"
#include "app/velpack/main_window.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/new_document_dialogs.h"
#include "app/velpack/node_tree_model.h"
#include "app/velpack/package_dialogs.h"
#include "app/velpack/preferences_dialog.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;
using vel::app::TMainForm;

namespace {

// Answers every message box with OK and says what it would have shown.
class PrintedMessages : public vel::platform::UserMessages {
  public:
    // Writes the text to standard error, keeping standard output for the saved picture paths, and
    // answers Yes whatever buttons were offered, so every question is agreed to and the run never
    // waits for a person.
    vel::platform::MessageAnswer show(vel::platform::MessageKind, std::string_view text,
                                      vel::platform::MessageButtons) override {
        std::cerr << "message: " << text << "\n";
        return vel::platform::MessageAnswer::Yes;
    }
};

// Offers the sample files wherever a file is to be chosen, and cancels every save.
class SampleFiles : public vel::platform::FileChooser {
  public:
    explicit SampleFiles(std::vector<fs::path> files) : files_(std::move(files)) {}
    // A single file to open is always refused, as if the user cancelled.
    std::optional<fs::path> chooseOpenFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }
    // A multiple-file choice gets the sample files from the command line, possibly none.
    std::vector<fs::path> chooseOpenFiles(std::string_view, std::string_view,
                                          const fs::path&) override {
        return files_;
    }
    std::optional<fs::path> chooseSaveFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }

  private:
    std::vector<fs::path> files_;
};

// Fusion is set first because it draws with the application palette. Colours set without a group
// apply to every group; the three Disabled settings after them override those so greyed-out text
// stays distinct on the dark background.
void darkPalette() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette dark;
    const QColor window(0x2a, 0x2e, 0x32), base(0x1b, 0x1e, 0x20), text(0xfc, 0xfc, 0xfc);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, base);
    dark.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    const QColor disabled(0x72, 0x76, 0x7a);
    dark.setColor(QPalette::Disabled, QPalette::Text, disabled);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    QApplication::setPalette(dark);
}

// Runs pending events first so layout and painting are done before grab. A failed write is
// reported on standard error and the run goes on; each success prints the path on standard output.
void save(QWidget* widget, const QString& folder, const QString& name) {
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    if (!widget->grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
    } else {
        std::cout << path.toStdString() << "\n";
    }
}

// Saves the next modal dialog once it shows, after `prepare` (if any) ran on it, then cancels it.
void grabNextModal(const QString& folder, const QString& name,
                   std::function<void(QWidget*)> prepare = {}) {
    // The trigger that follows opens the dialog with its own event loop, so the timer fires inside
    // it; this must therefore be called before the trigger. If no modal widget is active when the
    // 200 ms pass, nothing is saved. Rejecting the dialog ends its loop and lets the trigger
    // return; a modal widget that is no QDialog stays open.
    QTimer::singleShot(200, [folder, name, prepare] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            if (prepare) {
                prepare(dialog);
            }
            save(dialog, folder, name);
            if (auto* modal = qobject_cast<QDialog*>(dialog)) {
                modal->reject();
            }
        }
    });
}

// Goes through tab indexes 0 to 4 in the order of `names`, casting each to TMainForm::Tab; tabs
// the open document hides are skipped, so such a document yields fewer pictures.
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
    std::vector<std::string> args;
    bool dark = false;
    // --dark may come anywhere; every other argument is positional.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dark") {
            dark = true;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.size() < 4) {
        std::cerr << "usage: velpack-screenshots [--dark] DIR PACKAGE VEO V2-OBJECT "
                     "[PROGRAM-FOLDER [FILE...]]\n";
        return 2;
    }
    if (dark) {
        darkPalette();
    }
    QApplication::setWindowIcon(vel::app::applicationIcon("velpack"));
    const QString folder = QString::fromStdString(args[0]);
    QDir().mkpath(folder);
    const fs::path package = args[1];
    const fs::path veo = args[2];
    const fs::path v2 = args[3];
    // The program folder is the fifth positional argument, or else the executable's own folder.
    const fs::path home = args.size() > 4 ? fs::path(args[4]) : fs::path(argv[0]).parent_path();
    // Files from the sixth positional argument on are samples; min keeps the start in range, so
    // with four arguments the list is empty and with seven it holds the sixth and seventh.
    std::vector<fs::path> samples(args.begin() + std::min<std::ptrdiff_t>(5, args.size()),
                                  args.end());

    vel::platform::MemorySettings settings;
    PrintedMessages messages;
    SampleFiles files(samples);
    TMainForm window(home, settings, {&messages, &files, nullptr});
    window.resize(1000, 640);
    window.show();
    QApplication::processEvents();
    save(&window, folder, "start");
    // Finds an action of the main window by object name and triggers it.
    const auto trigger = [&window](const char* action) {
        window.findChild<QAction*>(action)->trigger();
    };
    // Each pair arms the timer, then triggers: the trigger blocks until the grabbed dialog is
    // rejected.
    grabNextModal(folder, "dialog-about");
    trigger("About1");
    grabNextModal(folder, "dialog-new-package");
    trigger("NewXmlPackage");
    grabNextModal(folder, "dialog-new-veo");
    trigger("NewVeo");
    // Clicks AddFiles before the picture; any multiple-file choice that click asks for goes to
    // SampleFiles, which hands back the sample files.
    grabNextModal(folder, "dialog-batch", [](QWidget* dialog) {
        dialog->findChild<QPushButton*>("AddFiles")->click();
        QApplication::processEvents();
    });
    trigger("BatchPackageBuild1");
    // showHelp returns without a modal loop, so the help window is found by object name, saved and
    // closed directly.
    window.showHelp(vel::app::help::kNormalTab);
    if (auto* help = window.findChild<QDialog*>("HelpWindow")) {
        save(help, folder, "dialog-help");
        help->close();
    }

    window.openDocument(package);
    QApplication::processEvents();
    window.metadataPanel()->setSubject("Finance:Audit");
    tabs(window, folder, "package");
    // The metadata dialogs of the Normal tab.
    window.showTab(TMainForm::NormalTab);
    // Only when the files list has a first row; a package without files skips the document
    // metadata picture.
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
    // Refreshes the main window's actions after the metadata edits, before ExportVeo3 is
    // triggered.
    window.updateActions();
    grabNextModal(folder, "dialog-export-v3");
    window.findChild<QAction*>("ExportVeo3")->trigger();
    grabNextModal(folder, "dialog-build");
    trigger("BuildPackage1");
    grabNextModal(folder, "dialog-extract");
    trigger("ExtractFiles1");
    {
        // Shown without exec, so it is saved directly; it is destroyed at the end of this block.
        vel::app::PasswordWindow password(&window, "", false, home / vel::app::help::kVelpackBook);
        password.show();
        save(&password, folder, "dialog-password");
    }
    // The smallest the window can be.
    const QSize size = window.size();
    window.showTab(TMainForm::NormalTab);
    window.resize(window.minimumSize());
    save(&window, folder, "package-normal-minimum");
    window.resize(size);
    // A selected entry with its child list and attributes.
    window.showTab(TMainForm::StructureTab);
    window.tree()->expandAll();
    // If the document element has no PackageMetadata child, the null node tests false and nothing
    // is selected.
    if (auto meta = window.session().model.documentElement().child("PackageMetadata")) {
        window.selectNode(meta.first_child());
    }
    save(&window, folder, "package-structure-selected");

    // The Find dialog is shown and hidden directly, with no modal loop to wait for.
    window.findDialog()->show();
    save(window.findDialog(), folder, "dialog-find");
    window.findDialog()->hide();

    vel::app::TPrefsForm prefs(&window, settings, home, messages);
    // One picture per tab: the same dialog is saved again after each switch of its current tab.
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

    // Each ask or choose call below opens a modal dialog, so each is preceded by grabNextModal,
    // whose reject lets the call return.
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

    // The V2 object is saved without expanding its tree first.
    window.openDocument(v2);
    QApplication::processEvents();
    tabs(window, folder, "v2");

    // The velfind and velmap windows are built separately, on the same settings, printed messages
    // and sample files.
    vel::app::TmetaSrchForm finder(home, &settings, &messages);
    finder.show();
    save(&finder, folder, "velfind");
    vel::app::Tmapedit mapper(home, &messages, &files);
    mapper.show();
    save(&mapper, folder, "velmap");
    // Returns without entering the application's main event loop; every picture was taken through
    // processEvents or a modal dialog's own loop.
    return 0;
}
