// velpack's main window wiring: its menus, buttons, tabs and dialogs reach the core, and the
// views follow the document. What the core decides is tested with the core.
#include <algorithm>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include "app/common/grid_widget.h"
#include "app/common/qt_dialogs.h"
#include "app/velpack/batch_window.h"
#include "app/velpack/icons.h"
#include "app/velpack/main_window.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/node_tree_model.h"
#include "app/velpack/preferences_dialog.h"
#include "engine/file_io.h"
#include "packaging/build_dialogs.h"
#include "packaging/extract_command.h"
#include "packaging/new_document.h"
#include "platform/settings_store.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "velmora_version.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using vel::app::TMainForm;
using vel::platform::MessageAnswer;

namespace {

// The package most tests open. It has title and creator meta elements, and one document whose
// EncodingMetadata holds FileIdentifier, then FileEncoding with the text "zip", followed by an
// empty DocumentData. Many expectations below depend on this exact order and shape.
const char* kPackage =
    "<?xml version=\"1.0\"?>\r\n<velmoraPackage><PackageMetadata><meta name=\"title\" "
    "content=\"Minutes\"/><meta name=\"creator\" content=\"Finance\"/></PackageMetadata>"
    "<DocumentEncoding><EncodingMetadata><FileIdentifier>the data file</FileIdentifier>"
    "<FileEncoding>zip</FileEncoding></EncodingMetadata><DocumentData/></DocumentEncoding>"
    "</velmoraPackage>";

// One window on a fresh program folder and settings, with every dialog scripted.
struct Fixture : vel::test::VelpackFixture {
    // Each Fixture starts a window at once, so a test can trigger actions straight away. A later
    // start() makes a new window on the same settings, which is how the wrap test checks what a
    // next window remembers.
    Fixture() : VelpackFixture(VEL_SOURCE_DATA_DIR) { start(); }
    // A new window whose metadata grid has the one row "Title".
    void withTitleSchema() {
        // The schema is written before start(), so the new window reads it when it is built.
        writeTitleSchema();
        start();
    }
};
using vel::test::whenModal;

// The build and extract dialogs answered by the test.
class ScriptedBuildOptions : public vel::packaging::BuildOptionsDialog {
  public:
    // A test sets answer before triggering Build Package. run hands the model to it, and its
    // return value says whether the dialog was accepted. An unset std::function throws
    // std::bad_function_call if it is called.
    std::function<bool(vel::packaging::BuildOptionsModel&)> answer;
    bool run(vel::packaging::BuildOptionsModel& model) override { return answer(model); }
};
// The extract dialog, answered the same way: the lambda reads and edits the model, and returns
// true to go on.
class ScriptedExtractOptions : public vel::packaging::ExtractOptionsDialog {
  public:
    std::function<bool(vel::packaging::ExtractOptionsModel&)> answer;
    bool run(vel::packaging::ExtractOptionsModel& model) override { return answer(model); }
};
// Every extraction password question is declined.
class NoPassword : public vel::packaging::PasswordDialog {
  public:
    std::optional<std::string> askExtractionPassword() override { return std::nullopt; }
};
// No file has an associated program, and starting one does nothing, so no outside program is
// launched by these tests.
class NoPrograms : public vel::packaging::AssociatedPrograms {
  public:
    std::optional<std::string> programFor(const fs::path&) override { return std::nullopt; }
    void start(const std::string&, const std::string&) override {}
};

}  // namespace

// Every slot builds its own Fixture, so no window, settings or scripted answer carries over from
// one test to the next.
class VelpackWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Special > Batch Package Build: files added once whatever their case, an encrypted row
    // refused without a password, then one package per file in the build folder, the log on
    // the Processing tab.
    void batchWindowBuildsOnePackagePerFile() {
        Fixture f;
        const fs::path a = f.dir.write("in/a.txt", "alpha");
        const fs::path b = f.dir.write("in/b.txt", "beta");
        // Message answers are queued in the order the boxes appear: Ok for the encryption refusal,
        // then Yes for the later no-metadata question.
        f.messages.answer(MessageAnswer::Ok);   // the password refusal
        f.messages.answer(MessageAnswer::Yes);  // no metadata: go on
        bool refused = false;
        // The lambda drives the batch window once the trigger below shows it modally. Every check
        // inside it runs while the dialog is open.
        const auto driven = whenModal([&](QWidget* dialog) {
            auto* batch = dialog->findChild<QPushButton*>("btnBatch");
            // Batch is off while the list is empty.
            QVERIFY(!batch->isEnabled());
            // Each click on Add Files takes the next queued file answer. A.TXT differs from a.txt
            // only in case, so three adds give two rows.
            for (const fs::path& file : {a, b, fs::path(a.parent_path() / "A.TXT")}) {
                f.files.answers.push_back(file);
                QTest::mouseClick(dialog->findChild<QPushButton*>("AddFiles"), Qt::LeftButton);
            }
            auto* view = dialog->findChild<QTreeWidget*>("ListView1");
            QCOMPARE(view->topLevelItemCount(), 2);
            QVERIFY(batch->isEnabled());
            // Rows exist but none is selected yet, so Remove stays off.
            QVERIFY(!dialog->findChild<QPushButton*>("RemoveFiles")->isEnabled());
            view->setCurrentItem(view->topLevelItem(1));
            auto* form = static_cast<vel::app::TBatchForm*>(dialog);
            // Emitting aboutToShow runs the popup's own update, which enables the first entry for
            // the current row. Triggering that entry sets the row's second column to "TRUE".
            emit form->popupMenu()->aboutToShow();
            QAction* encrypt = form->popupMenu()->actions().at(0);
            QVERIFY(encrypt->isEnabled() && !encrypt->isChecked());
            encrypt->trigger();
            QCOMPARE(view->topLevelItem(1)->text(1), QString("TRUE"));
            // An encrypted row with no password is refused. The box is answered Ok, the dialog
            // stays visible, and refused records that.
            QTest::mouseClick(batch, Qt::LeftButton);
            refused = dialog->isVisible();
            // Compress None also clears the row's encryption back to "FALSE", and the first row's
            // check box is left clear. The second Batch click then builds.
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnCompressNone"), Qt::LeftButton);
            QCOMPARE(view->topLevelItem(1)->text(1), QString("FALSE"));
            QCOMPARE(view->topLevelItem(0)->checkState(0), Qt::Unchecked);
            QTest::mouseClick(batch, Qt::LeftButton);
        });
        f.trigger("BatchPackageBuild1");
        QVERIFY(refused);
        QVERIFY(std::any_of(f.messages.shown().begin(), f.messages.shown().end(), [](auto& m) {
            return m.text == "You have chosen to Encrypt files. You must enter a password";
        }));
        // Each package is named after its file with ".xmlp" added, and is written in the settings'
        // build folder.
        const fs::path out(f.window->settings().buildPath);
        QVERIFY(fs::exists(out / "a.txt.xmlp"));
        QVERIFY(fs::exists(out / "b.txt.xmlp"));
        const QString log = f.window->findChild<QPlainTextEdit*>("LogView")->toPlainText();
        QVERIFY2(log.contains("Number of packages built: 2"), qPrintable(log));
        // After the batch, the main window shows the Processing tab and the Cancel button is off
        // again.
        QCOMPARE(f.window->pages()->currentIndex(), int(TMainForm::ProcessingTab));
        QVERIFY(!f.window->findChild<QPushButton*>("CancelBuild")->isEnabled());
    }

    // The batch window's sheet and Check First: the check shows what it found and builds
    // nothing; the run gives each file its row's metadata.
    void batchWindowTakesMetadataFromASheetAndChecksFirst() {
        Fixture f;
        const fs::path a = f.dir.write("in/a.txt", "alpha");
        // b.txt has the same five bytes as a.txt. So the check counts 5 + 5 = 10 bytes and one
        // duplicate content.
        const fs::path b = f.dir.write("in/b.txt", "alpha");
        // The sheet starts with a UTF-8 byte order mark and separates fields with semicolons. It
        // quotes a value that holds a semicolon. Only a.txt has a row.
        const fs::path sheet = f.dir.write("sheet.csv",
                                           "\xEF\xBB\xBF"
                                           "file;title\r\na.txt;\"First; one\"\r\n");
        f.messages.answer(MessageAnswer::Ok);  // the check's findings
        const auto driven = whenModal([&](QWidget* dialog) {
            for (const fs::path& file : {a, b}) {
                f.files.answers.push_back(file);
                QTest::mouseClick(dialog->findChild<QPushButton*>("AddFiles"), Qt::LeftButton);
            }
            f.files.answers.push_back(sheet);
            // The next queued file answer goes to the sheet chooser, and its file name is shown in
            // SheetName.
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnSheet"), Qt::LeftButton);
            QCOMPARE(dialog->findChild<QLabel*>("SheetName")->text(), QString("sheet.csv"));
            // Check First shows its findings in a box, answered Ok, and builds nothing. The Batch
            // click after it does the build.
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnCheckFirst"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnBatch"), Qt::LeftButton);
        });
        f.trigger("BatchPackageBuild1");
        const auto& shown = f.messages.shown();
        QVERIFY(std::any_of(shown.begin(), shown.end(), [](auto& m) {
            return m.text.find("Files to package: 2 (10 bytes)\nduplicate contents: 1\n") !=
                   std::string::npos;
        }));
        const fs::path out(f.window->settings().buildPath);
        // The quoted value keeps its semicolon in a.txt's metadata. b.txt, which has no row, is
        // still built.
        QVERIFY(vel::test::readFile(out / "a.txt.xmlp").find("content=\"First; one\"") !=
                std::string::npos);
        QVERIFY(fs::exists(out / "b.txt.xmlp"));
    }

    // The batch window shows the build folder of the settings; a folder chosen there gets the
    // packages, is kept in the settings, and the log says where the packages went.
    void batchWindowBuildsIntoTheFolderChosenThere() {
        Fixture f;
        const fs::path a = f.dir.write("in/a.txt", "alpha");
        const fs::path chosen = f.dir.path() / "chosen";
        fs::create_directories(chosen);
        // The single file has no metadata, so the go-on question comes up and is answered Yes.
        f.messages.answer(MessageAnswer::Yes);  // no metadata: go on
        QString shownFolder;
        const auto driven = whenModal([&](QWidget* dialog) {
            auto* form = static_cast<vel::app::TBatchForm*>(dialog);
            shownFolder = dialog->findChild<QLineEdit*>("BuildFolder")->text();
            // chooseFolder is set, so the Choose button takes this folder without showing a folder
            // dialog.
            form->chooseFolder = [&](const QString&) {
                return QString::fromStdString(chosen.string());
            };
            QTest::mouseClick(dialog->findChild<QToolButton*>("ChooseBuildFolder"), Qt::LeftButton);
            f.files.answers.push_back(a);
            QTest::mouseClick(dialog->findChild<QPushButton*>("AddFiles"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnBatch"), Qt::LeftButton);
        });
        // The folder is read before the trigger, because the batch writes the chosen folder into
        // the settings.
        const std::string before = f.window->settings().buildPath;
        f.trigger("BatchPackageBuild1");
        QCOMPARE(shownFolder.toStdString(), before);
        QVERIFY(fs::exists(chosen / "a.txt.xmlp"));
        // The chosen folder replaces buildPath in the window's settings.
        QCOMPARE(fs::path(f.window->settings().buildPath), chosen);
        const QString log = f.window->processingLog()->toPlainText();
        QVERIFY2(log.contains(QString::fromStdString("The packages are in " + chosen.string())),
                 qPrintable(log));
    }

    // File > New > XML Package: the template choice greys the field and generates the
    // skeleton; a package from a template checks the typed path, stays open on a refusal and
    // stores the default before opening.
    void newXmlPackageDialogGeneratesOrOpensATemplate() {
        Fixture f;
        // A document is already open, so the new template replaces it.
        f.open(kPackage, "old.xmlp");
        const auto driven = whenModal([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>("TemplateFileEdit");
            QVERIFY(field->isEnabled());
            // rgType1 is the template choice. Selecting it greys the template field and the Set as
            // Default box.
            QTest::mouseClick(dialog->findChild<QRadioButton*>("rgType1"), Qt::LeftButton);
            QVERIFY(!field->isEnabled());
            QVERIFY(!dialog->findChild<QCheckBox*>("cbSetAsDef")->isEnabled());
            field->setText("");  // ignored for a template
            QTest::mouseClick(dialog->findChild<QPushButton*>("Button2"), Qt::LeftButton);
        });
        f.trigger("NewXmlPackage");
        const auto& session = f.window->session();
        // The session now holds an untitled, modified new template with no file name and no
        // included files.
        QCOMPARE(session.state(), vel::editor::DocumentState::NewTemplate);
        QVERIFY(session.templateFlag() && !session.packageFile() && session.untitled() &&
                session.modified());
        QVERIFY(session.fileName().empty() && session.included.empty());
        QCOMPARE(f.window->windowTitle(), QString("Velmora - New Package Template"));
        // The generated skeleton's first meta carries this content.
        QCOMPARE(
            std::string(f.at("/velmoraPackage/PackageMetadata/meta").attribute("content").value()),
            std::string("Velmora 2.0"));
        // A package template opens on the Normal tab.
        QCOMPARE(f.window->pages()->currentIndex(), int(TMainForm::NormalTab));

        // A VEO record skeleton saved as .xmlt. Typed as a package template in the second round,
        // it must be refused.
        const std::string veo =
            f.dir
                .write("rec.xmlt", vel::packaging::DocumentSkeletonText(
                                       vel::packaging::SkeletonKind::VeoRecord, "", ""))
                .string();
        const std::string good = f.dir.write("pkg.xmlt", kPackage).string();
        int refusals = 0;
        const auto driven2 = whenModal([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>("TemplateFileEdit");
            auto* ok = dialog->findChild<QPushButton*>("Button2");
            // The blank path and the VEO path are each refused, and the dialog is still visible
            // after each one. refusals counts both.
            for (const std::string& typed : {std::string("   "), veo}) {
                field->selectAll();
                QTest::keyClicks(field, QString::fromStdString(typed));
                QTest::mouseClick(ok, Qt::LeftButton);
                QVERIFY(dialog->isVisible());
                ++refusals;
            }
            field->selectAll();
            QTest::keyClicks(field, QString::fromStdString(good));
            // Set as Default is ticked, so the accepted path is stored as nativeTemplate before
            // the package opens.
            QTest::mouseClick(dialog->findChild<QCheckBox*>("cbSetAsDef"), Qt::LeftButton);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        f.trigger("NewXmlPackage");
        QCOMPARE(refusals, 2);
        std::vector<std::string> refused;
        for (const auto& message : f.messages.shown()) {
            // rfind(prefix, 0) == 0 tests whether the text starts with the prefix, so only the two
            // refusal texts are collected.
            if (message.text.rfind("You must select", 0) == 0 ||
                message.text.rfind("The file selected", 0) == 0) {
                refused.push_back(message.text);
            }
        }
        QCOMPARE(refused.size(), std::size_t(2));
        QCOMPARE(refused[0],
                 std::string("You must select a template file to create from a template."));
        QVERIFY(refused[1].find("is a VERS Encapsulated Object template") != std::string::npos);
        QCOMPARE(f.window->settings().nativeTemplate, good);
        // The accepted template gives a new untitled package. Its creator meta comes from
        // kPackage.
        QCOMPARE(session.state(), vel::editor::DocumentState::NewPackage);
        QVERIFY(session.packageFile() && !session.templateFlag() && session.fileName().empty());
        QCOMPARE(f.window->windowTitle(), QString("Velmora(tm) Professional - New Package"));
        QVERIFY(f.at("//meta[@name='creator']"));
    }

    // File > New > VERS Encapsulated Object: the Template Type follows "Create Template", a
    // native package is refused, and a File template is generated with its namespaces.
    void newVeoDialogGeneratesAFileTemplate() {
        Fixture f;
        // The namespace setting is written before a new window is made, so the window reads it
        // when it is built. The seams are the fixture's scripted messages, files and dialogs.
        f.settings.writeString("xmlnsnaa", "urn:naa");
        f.window.reset();
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings, vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs});
        f.window->show();
        const std::string native = f.dir.write("pkg.xmlt", kPackage).string();
        const auto driven = whenModal([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>("TemplateFileEdit");
            auto* typeBox = dialog->findChild<QWidget*>("RadioGroup1");
            // The template-type group stays off until Create Template is chosen.
            QVERIFY(!typeBox->isEnabled());
            field->selectAll();
            QTest::keyClicks(field, QString::fromStdString(native));
            // A native package typed as a VEO template is refused and the dialog stays open. The
            // refusal text is checked after the trigger returns.
            QTest::mouseClick(dialog->findChild<QPushButton*>("Button2"), Qt::LeftButton);
            QVERIFY(dialog->isVisible());
            QTest::mouseClick(dialog->findChild<QRadioButton*>("rgType1"), Qt::LeftButton);
            QVERIFY(typeBox->isEnabled() && !field->isEnabled());
            auto* fileType = dialog->findChild<QRadioButton*>("RadioGroup11");
            // On its round indicator: the label is narrower than the button.
            QTest::mouseClick(fileType, Qt::LeftButton, {}, QPoint(6, fileType->height() / 2));
            QVERIFY(fileType->isChecked());
            QTest::mouseClick(dialog->findChild<QPushButton*>("Button2"), Qt::LeftButton);
        });
        f.trigger("NewVeo");
        QCOMPARE(f.lastMessage(),
                 std::string("The file selected as the template is not a VERS Encapsulated Object "
                             "document instance."));
        const auto& session = f.window->session();
        // The generated document is an untitled, modified VERS file template.
        QCOMPARE(session.state(), vel::editor::DocumentState::NewVeoFileTemplate);
        QVERIFY(session.vers() && session.templateFlag() && session.untitled() &&
                session.modified());
        QCOMPARE(f.window->windowTitle(), QString("Velmora - New VEO File Template"));
        // The root carries xmlns:naa from the setting, and no xmlns:vers attribute.
        QCOMPARE(std::string(f.at("/vers:VERSEncapsulatedObject").attribute("xmlns:naa").value()),
                 std::string("urn:naa"));
        QVERIFY(!f.at("/vers:VERSEncapsulatedObject").attribute("xmlns:vers"));
        QVERIFY(f.at("//vers:ObjectContent/vers:File/vers:FileDisposal"));
        // A VERS document opens on the Structure tab, and the Normal tab is hidden.
        QCOMPARE(f.window->pages()->currentIndex(), int(TMainForm::StructureTab));
        QVERIFY(!f.window->pages()->isTabVisible(TMainForm::NormalTab));
    }

    // A VERS V2 object made by another program opens read-only: its documents listed, editing
    // off, and Save As only after the warning, without the signatures.
    void aV2ObjectOpensReadOnly() {
        Fixture f;
        const fs::path veo = f.dir / "1D-2E.veo";
        // The object and its DTD are copied into the program folder. Validate below reads the DTD
        // from there.
        fs::copy_file(fs::path(VEL_VERS_DATA_DIR) / "1D-2E.veo", veo);
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd", f.dir / "vers2.dtd");
        f.files.answers.push_back(veo);
        f.trigger("FileOpen1");
        QVERIFY(f.window->v2Object().has_value());
        QVERIFY(f.window->windowTitle().endsWith(" [Read-Only]"));
        QVERIFY(f.window->statusText().startsWith("Read-only: a VERS V2 object"));
        // Every editing and building command is off for the read-only object.
        for (const char* name : {"FileSave1", "BuildPackage1", "InsertElement1", "DeleteNode1",
                                 "AddAttribute1", "Cut1", "Paste1", "SelectFiles1"}) {
            QVERIFY2(!f.window->findChild<QAction*>(name)->isEnabled(), name);
        }
        // The Included Files list shows one row per document, with its revision and size.
        QCOMPARE(f.window->filesList()->topLevelItemCount(), 2);
        QCOMPARE(f.window->filesList()->topLevelItem(0)->text(0),
                 QString("S-39-6-Nov.docx  (revision 1, 263937 bytes)"));
        QCOMPARE(f.window->filesList()->topLevelItem(1)->text(0),
                 QString("S-39-6-Nov.pdf  (revision 1, 896223 bytes)"));

        // Validate moves to the Processing tab, and its last log line gives the verdict.
        f.trigger("Validate1");
        QCOMPARE(f.window->currentTab(), TMainForm::ProcessingTab);
        QVERIFY(f.window->processingLog()->toPlainText().endsWith("The document is valid."));

        const fs::path copy = f.dir / "copy.xmlp";
        // The first Save As is answered No at the warning, so nothing is written. The second is
        // answered Yes, and the queued file answer gives the copy's path.
        f.messages.answer(MessageAnswer::No);
        f.trigger("FileSaveAs1");
        QVERIFY(f.lastMessage().find("Its signatures do not carry over") != std::string::npos);
        QVERIFY(!fs::exists(copy));
        f.messages.answer(MessageAnswer::Yes);
        f.files.answers.push_back(copy);
        f.trigger("FileSaveAs1");
        QVERIFY(fs::exists(copy));
        const std::string saved = vel::engine::readWholeFile(copy);
        // The copy drops both kinds of signature block but keeps the documents. The original file
        // still has its signatures.
        QVERIFY(saved.find("vers:SignatureBlock") == std::string::npos);
        QVERIFY(saved.find("vers:LockSignatureBlock") == std::string::npos);
        QVERIFY(saved.find("S-39-6-Nov.pdf") != std::string::npos);
        QVERIFY(vel::engine::readWholeFile(veo).find("vers:SignatureBlock") != std::string::npos);
    }

    // Tools > Validate lists each error by line; a click on one shows that line in Source.
    void validateListsErrorsAndAClickShowsTheLine() {
        Fixture f;
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd", f.dir / "vers2.dtd");
        std::string text = vel::engine::readWholeFile(fs::path(VEL_VERS_DATA_DIR) / "fileVEO.veo");
        const std::string version = "<vers:Version>2.0</vers:Version>";
        text.erase(text.find(version), version.size());
        f.open(text, "cut.veo");
        QVERIFY(f.window->v2Object().has_value());
        f.trigger("Validate1");
        QPlainTextEdit* log = f.window->processingLog();
        QVERIFY2(log->toPlainText().contains("Line 5: Element VERSEncapsulatedObject content"),
                 qPrintable(log->toPlainText()));
        QTextCursor at(log->document()->find("Line 5:"));
        QVERIFY(!at.isNull());
        log->setTextCursor(at);
        QCOMPARE(f.window->currentTab(), TMainForm::SourceTab);
        QCOMPARE(f.window->sourceView()->textCursor().blockNumber(), 4);
        QVERIFY(f.window->sourceView()->textCursor().block().text().contains("xmlns:naa"));
    }

    // A package as the batch writes it, with empty metadata, is valid in the window as well.
    void validateAcceptsWhatTheBatchWrites() {
        Fixture f;
        // CRLF line ends, an empty PackageMetadata and an empty DocumentMetadata, as the batch
        // writes them.
        f.open(
            "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>"
            "</PackageMetadata>\r\n<DocumentEncoding>\r\n<DocumentMetadata>"
            "</DocumentMetadata>\r\n<EncodingMetadata>\r\n<FileIdentifier>/a.txt"
            "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>QUJD\r\n"
            "</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>",
            "batch.xmlp");
        f.trigger("Validate1");
        QVERIFY2(f.window->processingLog()->toPlainText().contains("The document is valid."),
                 qPrintable(f.window->processingLog()->toPlainText()));
    }

    void aboutShowsTheBuildsVersion() {
        Fixture f;
        QString shown;
        // The box is accepted so that the trigger returns. Only its text is kept for the check.
        const auto driven = whenModal([&shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            shown = box->text();
            box->accept();
        });
        f.trigger("About1");
        // kVersion comes from velmora_version.h, so the About box follows the build.
        QVERIFY2(shown.contains(QString("Version ") + vel::kVersion), qPrintable(shown));
    }

    void firstRunWritesTheFirstRunValuesAndHidesRecentFiles() {
        Fixture f;
        // A fresh settings store gets these first-run values as soon as the window starts.
        for (const char* name : {"Formatted", "Normalize", "SaveBackup", "SaveTextWinPos",
                                 "TextWinPosHeight", "SaveAppWinPos", "AppWinPosWidth"}) {
            QVERIFY2(f.settings.readInt(name).has_value(), name);
        }
        QCOMPARE(*f.settings.readInt("Formatted"), 1);
        QCOMPARE(f.window->windowTitle(), QString("Velmora(tm)"));
        // The window's minimum size, which the close below must respect.
        QCOMPARE(f.window->minimumSize(), QSize(580, 280));
        for (QAction* item : f.window->recentFileActions()) {
            QVERIFY(!item->isVisible());
        }
        // Closing writes the geometry whatever SaveAppWinPos says, and the settings.
        f.window->close();
        // The width written on close is at least the 580 minimum.
        QVERIFY(f.settings.readInt("AppWinPosWidth").value_or(0) >= 580);
        // Closing also writes cvtconfirm as "0".
        QCOMPARE(f.settings.readString("cvtconfirm").value_or(""), std::string("0"));
    }

    // At its smallest the window still shows the subject field and rows of the grid: the Normal
    // tab scrolls rather than squeezing them away.
    void smallestWindowKeepsTheSubjectAndTheGrid() {
        Fixture f;
        f.open(kPackage, "doc.xmlp");
        f.window->showTab(TMainForm::NormalTab);
        // The window is brought to its minimum size. processEvents lets the layout apply that
        // before anything is measured.
        f.window->resize(f.window->minimumSize());
        QApplication::processEvents();
        QLineEdit* subject = f.panel()->subjectField();
        QVERIFY(subject->isVisible());
        QVERIFY(subject->height() >= subject->minimumSizeHint().height());
        const auto* grid = f.panel()->grid();
        // The grid's viewport must hold at least two rows of the default row height.
        QVERIFY2(grid->viewport()->height() >= 2 * grid->verticalHeader()->defaultSectionSize(),
                 qPrintable(QString::number(grid->viewport()->height())));
    }

    // The Processing tab wraps long lines on request, and the next window remembers it.
    void processingWrapIsAViewChoiceThatIsRemembered() {
        Fixture f;
        // Wrapping is off at first.
        QCOMPARE(f.window->processingLog()->lineWrapMode(), QPlainTextEdit::NoWrap);
        f.trigger("WrapProcessing1");
        QCOMPARE(f.window->processingLog()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Each start() is a new window on the same settings. The choice made before is kept, and a
        // second toggle turns it off again for the next window.
        f.start();
        QVERIFY(f.window->findChild<QAction*>("WrapProcessing1")->isChecked());
        QCOMPARE(f.window->processingLog()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        f.trigger("WrapProcessing1");
        f.start();
        QCOMPARE(f.window->processingLog()->lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    // Every toolbar button shows a picture, from the desktop's theme or the bundled one, and
    // the toolbar keeps its order.
    void toolbarButtonsHaveIconsHintsAndTheirOrder() {
        Fixture f;
        QStringList order;
        for (QAction* action : f.window->findChild<QToolBar*>("toolbar")->actions()) {
            // Unnamed actions are skipped, so only named buttons are compared for their pictures,
            // hints and order.
            if (action->isSeparator() || action->objectName().isEmpty()) {
                continue;  // the Insert drop-down is a button of its own, checked below
            }
            QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
            QVERIFY2(!action->statusTip().isEmpty() || action->objectName().isEmpty(),
                     qPrintable(action->objectName()));
            order << action->objectName();
        }
        // The Insert drop-down is a separate tool button, and its icon is checked on its own.
        QVERIFY(!f.window->findChild<QToolButton*>("InsertButton")->icon().isNull());
        QCOMPARE(order, (QStringList{"NewXmlPackage",   "FileOpen1",     "FileSave1",
                                     "BuildPackage1",   "ExtractFiles1", "Cut1",
                                     "Copy1",           "Paste1",        "Search1",
                                     "Undo1",           "Redo1",         "AddElementasChild1",
                                     "AddTextasChild1", "Duplicate1",    "Promote1",
                                     "Demote1",         "MoveUp1",       "MoveDown1",
                                     "Collapse1",       "Expand1",       "Exit1"}));
        // Each node-type icon used in the tree must load.
        for (const QIcon& icon : vel::app::nodeIcons()) {
            QVERIFY(!icon.isNull());
        }
    }

    // The View menu's panes and the per-tab clipboard rules.
    void viewMenuPanesAndClipboard() {
        Fixture f;
        f.open(kPackage, "doc.xmlp");
        // The Included Files pane starts open, and IncludedFiles1 toggles it.
        QVERIFY(f.window->filesPaneOpen());
        f.trigger("IncludedFiles1");
        QVERIFY(!f.window->filesPaneOpen());
        f.trigger("IncludedFiles1");
        QVERIFY(f.window->filesPaneOpen());
        // The window must be active for setFocus to give the files list real focus, since Cut
        // follows the focused control.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.window->filesList()->setFocus();
        f.trigger("Cut1");
        QCOMPARE(f.lastMessage(), std::string("Cannot Cut Filenames."));

        f.clickTab(TMainForm::StructureTab);
        f.window->selectNode(f.at("//PackageMetadata"));
        QVERIFY(!f.window->attributePaneOpen());  // no attributes, a model that is not EMPTY
        f.trigger("Attributes1");
        QVERIFY(f.window->attributePaneOpen());
        // PackageMetadata has element children, yet copying it without children gives an empty,
        // self-closed element.
        f.trigger("CopyWithoutChildren1");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("<PackageMetadata/>"));
        f.window->selectNode(f.at("//FileEncoding"));
        f.trigger("Cut1");  // copies, then deletes
        QVERIFY(QGuiApplication::clipboard()->text().contains("<FileEncoding>zip</FileEncoding>"));
        QVERIFY(f.text().find("FileEncoding") == std::string::npos);

        f.clickTab(TMainForm::DtdTab);
        // Select All then Copy on the DTD tab puts the whole DTD text on the clipboard.
        f.trigger("SelectAll1");
        f.trigger("Copy1");
        QCOMPARE(QGuiApplication::clipboard()->text(), f.window->dtdView()->toPlainText());
    }

    // The toolbar and the files list's commands follow what the user selects, with no refresh
    // asked for: each button is checked as the user sees it.
    void theToolbarFollowsTheSelection() {
        Fixture f;
        // One queued file choice, a single PDF, for SelectFiles1.
        f.dialogs.files = {std::vector<fs::path>{f.dir.write("in/r.pdf", "r")}};
        f.open(kPackage, "doc.xmlp");
        f.trigger("SelectFiles1");
        QTreeWidget* list = f.window->filesList();
        QCOMPARE(list->topLevelItemCount(), 1);
        const auto enabled = [&](const char* name) {
            return f.window->findChild<QAction*>(name)->isEnabled();
        };
        // With no current row, the row commands are off. A real mouse click on the row's centre
        // selects it and turns them on, with no updateActions call.
        list->setCurrentItem(nullptr);
        QVERIFY(!enabled("RemoveFile1"));
        QVERIFY(!enabled("EditDocumentMetadata1"));
        const QPoint row = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QVERIFY(enabled("RemoveFile1"));
        QVERIFY(enabled("EditDocumentMetadata1"));

        // Text put on the clipboard can be pasted at once.
        QGuiApplication::clipboard()->clear();
        QToolBar* bar = f.window->findChild<QToolBar*>("toolbar");
        // Reads the toolbar button's own state rather than the action's, as the user sees it.
        const auto button = [&](const char* name) {
            return bar->widgetForAction(f.window->findChild<QAction*>(name))->isEnabled();
        };
        QVERIFY(!button("Paste1"));
        // Clipboard text alone enables Paste, with nothing else done.
        QGuiApplication::clipboard()->setText("pasted");
        QVERIFY(button("Paste1"));

        f.clickTab(TMainForm::StructureTab);
        QTreeView* tree = f.window->tree();
        tree->expandAll();
        // Expands, scrolls the node into view, clicks its centre, and then checks that the click
        // made it current.
        const auto click = [&](const char* xpath) {
            const QModelIndex index = f.window->treeModel()->indexOf(f.at(xpath));
            QVERIFY(index.isValid());
            tree->scrollTo(index);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualRect(index).center());
            QCOMPARE(tree->currentIndex(), index);
        };
        // FileIdentifier comes first in EncodingMetadata, so it cannot move up but can move down
        // and be promoted. FileEncoding comes last, and the root can neither move nor be promoted,
        // though it takes a child.
        click("//FileIdentifier");
        QVERIFY(!button("MoveUp1"));
        QVERIFY(button("MoveDown1"));
        QVERIFY(button("Promote1"));
        click("//FileEncoding");
        QVERIFY(button("MoveUp1"));
        QVERIFY(!button("MoveDown1"));
        click("/velmoraPackage");
        QVERIFY(!button("MoveUp1"));
        QVERIFY(!button("Promote1"));
        QVERIFY(button("AddElementasChild1"));
    }

    // The child list's double-click: a node with children opens in the tree, a text is edited.
    void childListDoubleClickOpensOrEdits() {
        Fixture f;
        // Opened without a file name.
        f.open(kPackage);
        f.clickTab(TMainForm::StructureTab);
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->selectNode(f.at("//EncodingMetadata"));
        QTreeView* list = f.window->childList();
        // EncodingMetadata's two children: FileIdentifier and FileEncoding.
        QCOMPARE(list->model()->rowCount(), 2);
        // The row is made current and clicked first, so the double-click falls on a selected row
        // at its centre.
        const auto doubleClick = [&](int row) {
            const QModelIndex index = list->model()->index(row, 0);
            list->setCurrentIndex(index);
            const QPoint at = list->visualRect(index).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        };
        // Double-clicking an element selects it in the tree and expands it. The child list then
        // shows its one text, "zip".
        doubleClick(1);  // FileEncoding, which holds a text
        QCOMPARE(f.window->selectedNode(), f.at("//FileEncoding"));
        QVERIFY(
            f.window->tree()->isExpanded(f.window->treeModel()->indexOf(f.at("//FileEncoding"))));
        QCOMPARE(list->model()->rowCount(), 1);
        // The queued text answer goes to the edit dialog of the double-clicked text. The edit is
        // one undo step.
        f.dialogs.texts = {"gzip"};
        doubleClick(0);  // the text itself
        QVERIFY(f.text().find("<FileEncoding>gzip</FileEncoding>") != std::string::npos);
        QCOMPARE(f.window->undoStack()->count(), 1);
    }

    void helpContentsShowsItsTopic() {
        Fixture f;
        // The help file is copied into the program folder, where Contents reads it.
        fs::copy(fs::path(VEL_SOURCE_DATA_DIR) / "velmora.hlp", f.dir / "velmora.hlp");
        f.trigger("Contents1");
        QTextBrowser* browser = nullptr;
        // QTRY_VERIFY polls, because the help browser may appear only after events are processed.
        QTRY_VERIFY((browser = f.window->findChild<QTextBrowser*>()) != nullptr);
        QVERIFY(browser->toPlainText().contains("Velmora package editor"));
    }

    void recentFilesKeepTheNewestFirstAndOpenTheirFile() {
        Fixture f;
        std::vector<fs::path> paths;
        for (const char* name : {"a.xmlt", "b.xmlt", "c.xmlt"}) {
            paths.push_back(f.dir.write(name, kPackage));
            // Each open takes the next queued file answer, so the files open in the order a, b, c.
            f.files.answers.push_back(paths.back());
            f.trigger("FileOpen1");
        }
        const QList<QAction*> items = f.window->recentFileActions();
        // Items read "&N. path", newest first. With three files opened the fourth item is hidden.
        QCOMPARE(items[0]->text(), "&1. " + QString::fromStdString(paths[2].string()));
        QCOMPARE(items[2]->text(), "&3. " + QString::fromStdString(paths[0].string()));
        QVERIFY(items[2]->isVisible());
        QVERIFY(!items[3]->isVisible());
        // Reopening from the list moves that file to the top and pushes the others down one place.
        items[2]->trigger();  // a.xmlt moves to the top
        QCOMPARE(f.window->session().fileName(), paths[0].string());
        QCOMPARE(items[0]->text(), "&1. " + QString::fromStdString(paths[0].string()));
        QCOMPARE(items[1]->text(), "&2. " + QString::fromStdString(paths[2].string()));
    }

    void preferencesRefuseTheProgramFolderAndMissingTemplates() {
        Fixture f;
        // The program folder as extract folder: refused, nothing written, and the dialog stays
        // open with the other edits for another folder to be chosen.
        bool refusedOpen = false;
        const auto driven = whenModal([&](QWidget* dialog) {
            auto* catstr = dialog->findChild<QLineEdit*>("catstr");
            catstr->selectAll();
            QTest::keyClicks(catstr, "Keyword");
            // The text is set directly, as the folder chooser would set it. The folder is the
            // program folder, which is refused.
            dialog->findChild<QLineEdit*>("extractPath")
                ->setText(
                    QString::fromStdString(f.dir.path().string()));  // as the folder chooser does
            QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
            // Open after the refusal, with the typed catstr still there. Cancel then discards it.
            refusedOpen = dialog->isVisible() && catstr->text() == "Keyword";
            QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        });
        f.trigger("Preferences1");
        QVERIFY(refusedOpen);
        QVERIFY(f.lastMessage().rfind("Extraction directory failure.\nThe Velmora system", 0) == 0);
        // Nothing was written: no bpath setting exists.
        QVERIFY(!f.settings.readString("bpath").has_value());

        // A missing template keeps the dialog open; fixing it writes and closes.
        bool stayedOpen = false;
        const auto driven2 = whenModal([&](QWidget* dialog) {
            auto* box = dialog->findChild<QLineEdit*>("xdtmplt");
            box->selectAll();
            // A template path to a file that does not exist is refused with "Template File must
            // exist."
            QTest::keyClicks(box, QString::fromStdString((f.dir / "none.xmlt").string()));
            QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
            stayedOpen = dialog->isVisible();
            box->selectAll();
            QTest::keyClicks(box, QString::fromStdString(f.dir.write("t.xmlt", kPackage).string()));
            // The first dialog was cancelled, so catstr still held "Subject". Appending at the end
            // gives "SubjectTopic".
            QTest::keyClick(dialog->findChild<QLineEdit*>("catstr"), Qt::Key_End);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("catstr"), "Topic");
            dialog->findChild<QLineEdit*>("deftmpltfile")->clear();  // the installed one
            QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
            // If OK left the dialog open, Cancel closes it before failing, so the trigger still
            // returns.
            if (dialog->isVisible()) {
                QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                QFAIL("the dialog stayed open");
            }
        });
        f.trigger("Preferences1");
        QVERIFY(stayedOpen);
        QCOMPARE(f.lastMessage(), std::string("Template File must exist."));
        QCOMPARE(f.settings.readString("catstr").value_or(""), std::string("SubjectTopic"));
        QCOMPARE(f.window->settings().subjectMetaName, std::string("SubjectTopic"));
    }

    void leavingTheNormalTabWithUnappliedEditsAsks() {
        Fixture f;
        f.open(kPackage);
        QCOMPARE(f.window->currentTab(), TMainForm::NormalTab);
        // Marks the metadata as edited. Leaving the tab then asks whether to apply: Cancel stays
        // on Normal, and No leaves without applying and clears the changed mark.
        f.window->session().noteMetadataEdited();
        f.messages.answer(MessageAnswer::Cancel);
        f.clickTab(TMainForm::StructureTab);
        QCOMPARE(f.window->currentTab(), TMainForm::NormalTab);
        QVERIFY(f.lastMessage().rfind("The <PackageMetadata> has changed.", 0) == 0);
        f.messages.answer(MessageAnswer::No);
        f.clickTab(TMainForm::StructureTab);
        QCOMPARE(f.window->currentTab(), TMainForm::StructureTab);
        QVERIFY(!f.window->session().metadataChanged());
    }

    void findOnEachTab() {
        Fixture f;
        f.open(kPackage);
        f.trigger("Search1");  // the Normal tab has no search
        QCOMPARE(f.lastMessage(), std::string("Search not available on this tab."));

        f.clickTab(TMainForm::StructureTab);
        f.window->selectNode(f.at("/velmoraPackage"));
        f.trigger("Search1");
        QVERIFY(f.window->findDialog()->isVisible());
        auto* what = f.window->findDialog()->findChild<QLineEdit*>("findText");
        auto* next = f.window->findDialog()->findChild<QPushButton*>("findNext");
        QTest::keyClicks(what, "data");
        // Whole Word on: "data" matches the text node "the data file" under FileIdentifier and not
        // DocumentData, so the text node is selected.
        QTest::mouseClick(f.window->findDialog()->findChild<QCheckBox*>("wholeWord"),
                          Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(f.window->selectedNode(), f.at("//FileIdentifier").first_child());
        QTest::mouseClick(next, Qt::LeftButton);  // goes on past the node found, never wraps
        QCOMPARE(f.lastMessage(), std::string("data not found."));
        // After "not found" the find dialog is closed.
        QVERIFY(!f.window->findDialog()->isVisible());

        f.clickTab(TMainForm::SourceTab);
        f.trigger("Search1");
        what->selectAll();
        // On Source the match is selected text, and the next search starts at the end of the
        // selection.
        QTest::keyClicks(what, "meta");
        QTest::mouseClick(next, Qt::LeftButton);
        QTextCursor found = f.window->sourceView()->textCursor();
        QCOMPARE(found.selectedText(), QString("meta"));
        const int first = found.selectionStart();
        QTest::mouseClick(next, Qt::LeftButton);  // from the end of the selection
        QVERIFY(f.window->sourceView()->textCursor().selectionStart() > first);

        f.clickTab(TMainForm::DtdTab);
        f.trigger("Search1");
        QTextCursor caret = f.window->dtdView()->textCursor();
        // The caret is put halfway down the DTD with no selection.
        caret.setPosition(f.window->dtdView()->toPlainText().size() / 2);
        f.window->dtdView()->setTextCursor(
            caret);  // only a caret: the DTD is searched from the top
        what->selectAll();
        QTest::keyClicks(what, "velmoraPackage");
        QTest::mouseClick(next, Qt::LeftButton);
        // The match is the first occurrence from the top, not the first one after the caret.
        QCOMPARE(f.window->dtdView()->textCursor().selectionStart(),
                 static_cast<int>(f.window->dtdView()->toPlainText().indexOf("velmoraPackage")));

        f.clickTab(TMainForm::ProcessingTab);
        f.trigger("Search1");
        what->selectAll();
        QTest::keyClicks(what, "nowhere");
        QTest::mouseClick(next, Qt::LeftButton);
        // The Processing log can be searched too. A missing text reports "not found" there as
        // well.
        QCOMPARE(f.lastMessage(), std::string("nowhere not found."));
    }

    void anInsertKeepsUntouchedItemsExpanded() {
        Fixture f;
        f.open(kPackage);
        f.clickTab(TMainForm::StructureTab);
        // The model testers check each model's rows and signals while the insert runs, and report
        // problems as QtTest failures.
        QAbstractItemModelTester tester(f.window->treeModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester childTester(
            f.window->childList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vel::app::NodeTreeModel* model = f.window->treeModel();
        QTreeView* tree = f.window->tree();
        tree->expand(model->indexOf(f.at("//PackageMetadata")));
        tree->expand(model->indexOf(f.at("//DocumentEncoding")));
        tree->expand(model->indexOf(f.at("//EncodingMetadata")));
        // FileEncoding starts collapsed, and it must stay collapsed after the insert.
        QVERIFY(!tree->isExpanded(model->indexOf(f.at("//FileEncoding"))));

        f.window->selectNode(f.at("//FileIdentifier"));
        f.dialogs.texts = {"inserted"};
        // The comment's text comes from the queued dialog answer.
        f.trigger("InsertComment1");
        QVERIFY(f.text().find("<!--inserted-->") != std::string::npos);
        // The items expanded before the insert stay expanded, the selection stays on
        // FileIdentifier, and the child list still shows that node's one text.
        for (const char* xpath :
             {"//PackageMetadata", "//DocumentEncoding", "//EncodingMetadata"}) {
            QVERIFY2(tree->isExpanded(model->indexOf(f.at(xpath))), xpath);
        }
        QVERIFY(!tree->isExpanded(model->indexOf(f.at("//FileEncoding"))));
        QCOMPARE(f.window->selectedNode(), f.at("//FileIdentifier"));
        QCOMPARE(f.window->childList()->model()->rowCount(), 1);  // its text
        // The new node in the tree.
        QCOMPARE(model->data(model->indexOf(f.at("//comment()")), Qt::DisplayRole).toString(),
                 QString("[COMMENT]"));
    }

    // A VERS V3 object opens read-only: its information objects, pieces and files in the
    // Included Files tree, Extract Files writes the files ticked at their path names, and
    // Validate checks it against the V3 schemas.
    void aV3ObjectOpensReadOnly() {
        Fixture f;
        ScriptedBuildOptions build;
        ScriptedExtractOptions extract;
        NoPassword password;
        NoPrograms programs;
        // A window with every seam scripted: build and extract dialogs, no password, and no
        // associated programs. The fixture's first window is replaced.
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings,
            vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs, &build, &extract, &password,
                                    &programs});
        const fs::path object = f.dir / "minutes-2026-03.veo.zip";
        fs::copy_file(fs::path(VEL_V3_DATA_DIR) / "minutes-2026-03.veo.zip", object);
        // Validate checks against these schemas, which are copied into the program folder.
        for (const char* name : {"vers3-content.xsd", "vers3-history.xsd", "vers3-signature.xsd"}) {
            fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / name, f.dir / name);
        }
        f.files.answers.push_back(object);
        f.trigger("FileOpen1");
        QVERIFY(f.window->v3Object().has_value());
        QVERIFY(f.window->windowTitle().endsWith(" [Read-Only]"));
        QVERIFY(f.window->statusText().startsWith("Read-only: a VERS V3 object."));
        QCOMPARE(f.window->currentTab(), TMainForm::NormalTab);
        // Save, Save As and Build are all off for a V3 object.
        for (const char* name : {"FileSave1", "FileSaveAs1", "BuildPackage1"}) {
            QVERIFY2(!f.window->findChild<QAction*>(name)->isEnabled(), name);
        }
        QTreeWidget* list = f.window->filesList();
        QCOMPARE(list->topLevelItemCount(), 1);
        QTreeWidgetItem* record = list->topLevelItem(0);
        // One record at depth 0 holding two information objects. Each file under them shows its
        // path and size.
        QCOMPARE(record->text(0), QString("Record  (depth 0)"));
        QCOMPARE(record->childCount(), 2);
        QCOMPARE(record->child(0)->text(0), QString("Minutes"));
        QCOMPARE(record->child(0)->child(1)->text(0),
                 QString("docs/S-37-6-Nov.pdf  (455968 bytes)"));
        QCOMPARE(record->child(1)->child(0)->text(0),
                 QString("docs/S-37-6-Nov.docx  (627726 bytes)"));

        std::vector<std::string> rows;
        // Records the rows the dialog was given, writes to out, and ticks only the first row.
        extract.answer = [&](vel::packaging::ExtractOptionsModel& model) {
            rows = model.rows;
            model.folder = (f.dir / "out").string();
            model.checked = {true, false, false};
            return true;
        };
        f.trigger("ExtractFiles1");
        // Rows list the files in object order. The ticked file is written at its path under out,
        // docs/minutes.txt, and the unticked PDF is not written.
        QCOMPARE(rows, (std::vector<std::string>{"docs/minutes.txt", "docs/S-37-6-Nov.pdf",
                                                 "docs/S-37-6-Nov.docx"}));
        QVERIFY(vel::engine::readWholeFile(f.dir / "out" / "docs" / "minutes.txt") ==
                vel::engine::readWholeFile(fs::path(VEL_V3_DATA_DIR) / "minutes.txt"));
        QVERIFY(!fs::exists(f.dir / "out" / "docs" / "S-37-6-Nov.pdf"));
        QVERIFY(f.window->processingLog()->toPlainText().contains("Extract Successful."));

        // Validate against the V3 schemas moves to the Processing tab and ends with the verdict.
        f.trigger("Validate1");
        QCOMPARE(f.window->currentTab(), TMainForm::ProcessingTab);
        QVERIFY(f.window->processingLog()->toPlainText().endsWith("The object is valid."));
    }

    // Extract Files on a read-only V2 object lists its documents in the dialog and writes the
    // ones ticked under their names.
    void extractFilesFromAV2Object() {
        Fixture f;
        ScriptedBuildOptions build;
        ScriptedExtractOptions extract;
        NoPassword password;
        NoPrograms programs;
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings,
            vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs, &build, &extract, &password,
                                    &programs});
        const fs::path veo = f.dir / "1D-2E.veo";
        fs::copy_file(fs::path(VEL_VERS_DATA_DIR) / "1D-2E.veo", veo);
        f.files.answers.push_back(veo);
        f.trigger("FileOpen1");
        QVERIFY(f.window->v2Object().has_value());
        std::vector<std::string> rows;
        extract.answer = [&](vel::packaging::ExtractOptionsModel& model) {
            rows = model.rows;
            model.folder = (f.dir / "out").string();
            // Only the second row, the PDF, is ticked, and it is written under its own name with
            // no folder.
            model.checked = {false, true};
            return true;
        };
        f.trigger("ExtractFiles1");
        QCOMPARE(rows, (std::vector<std::string>{"S-39-6-Nov.docx", "S-39-6-Nov.pdf"}));
        QVERIFY(!fs::exists(f.dir / "out" / "S-39-6-Nov.docx"));
        QVERIFY(vel::engine::readWholeFile(f.dir / "out" / "S-39-6-Nov.pdf") ==
                vel::engine::readWholeFile(fs::path(VEL_VERS_DATA_DIR) / "S-39-6-Nov.pdf"));
        QCOMPARE(f.window->currentTab(), TMainForm::ProcessingTab);
        QVERIFY(f.window->processingLog()->toPlainText().contains("Extract Successful."));
    }

    // Each Structure command reached from its menu or button, with the dialogs it asks.
    // Build Package and Extract Files reach their commands; the log, tab and list follow.
    void buildAndExtractFromTheMenus() {
        Fixture f;
        ScriptedBuildOptions build;
        ScriptedExtractOptions extract;
        NoPassword password;
        NoPrograms programs;
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings,
            vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs, &build, &extract, &password,
                                    &programs});
        QAction* buildAction = f.window->findChild<QAction*>("BuildPackage1");
        // The status tip and tool tip the Build action shows.
        QCOMPARE(buildAction->statusTip(), QString("Build the current package definition"));
        QCOMPARE(buildAction->toolTip(), QString("Build Package"));
        QCOMPARE(f.window->findChild<QAction*>("ExtractFiles1")->statusTip(),
                 QString("Extract the files contained in the package"));
        // Extract is off while no document is loaded.
        QVERIFY(!f.window->findChild<QAction*>("ExtractFiles1")->isEnabled());

        vel::editor::DocumentSession& session = f.window->session();
        // The session is given a new package from the template directly, without the New dialog,
        // before files are selected.
        session.startNewDocument(vel::editor::DocumentState::NewPackage, false);
        QVERIFY(
            session.OpenDocumentFile(fs::path(VEL_SOURCE_DATA_DIR) / "templates" / "xmlpkg.xmlt",
                                     vel::editor::DocumentSession::OpenAs::TemplateCopy));
        const fs::path source = f.dir.write("a.txt", "carried bytes");
        // SelectFiles1 takes this queued choice and adds a.txt.
        f.dialogs.files.push_back(std::vector<fs::path>{source});
        f.trigger("SelectFiles1");

        const fs::path package = f.dir / "built.xmlp";
        // Sets the package path and turns off compression for the single row before accepting.
        build.answer = [&](vel::packaging::BuildOptionsModel& model) {
            model.packageFileName = package.string();
            model.rows.at(0).compress = false;
            return true;
        };
        f.trigger("BuildPackage1");
        QVERIFY(fs::exists(package));
        QCOMPARE(f.window->currentTab(), TMainForm::ProcessingTab);
        QVERIFY(f.window->processingLog()->toPlainText().contains("Package build completed."));
        QCOMPARE(f.window->filesList()->topLevelItemCount(), 1);
        // The progress bar is hidden again once the build ends.
        QVERIFY(!f.window->buildProgress()->isVisible());

        extract.answer = [&](vel::packaging::ExtractOptionsModel& model) {
            model.folder = (f.dir / "dest").string();
            // useFolderNames is false, so a.txt lands straight in dest.
            model.useFolderNames = false;
            return true;
        };
        f.trigger("ExtractFiles1");
        QCOMPARE(vel::test::readFile(f.dir / "dest" / "a.txt"), std::string("carried bytes"));
        QVERIFY(f.window->processingLog()->toPlainText().contains("Extract Successful."));

        // A cancelled dialog leaves the document as the core leaves it, and the tree mirrors it.
        build.answer = [](vel::packaging::BuildOptionsModel&) { return false; };
        // A declined build dialog logs "Operation Cancelled."
        f.trigger("BuildPackage1");
        QVERIFY(f.window->processingLog()->toPlainText().contains("Operation Cancelled."));

        // The button is enabled by hand, since no build is running. A click asks the build command
        // to cancel and turns the button off again.
        f.window->cancelBuildButton()->setEnabled(true);
        f.window->cancelBuildButton()->click();
        QVERIFY(f.window->buildCommand().cancelRequested());
        QVERIFY(!f.window->cancelBuildButton()->isEnabled());
    }

    // Columns: the action, an XPath for the selected node, queued dialog answers, and the expected
    // text. A leading '!' means the last message starts with the rest, a leading '-' means the
    // text must be absent, and anything else must appear in the document.
    void eachCommandIsReached_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expect");
        // Insert Text puts the new text before the selected element, so "t1" comes just before
        // FileEncoding.
        QTest::newRow("Insert Text") << "InsertText1"
                                     << "//FileEncoding" << QStringList{"t1"} << "t1<FileEncoding>";
        // DocumentData refuses a text child, and the message says it is protected.
        QTest::newRow("Add Text as Child")
            << "AddTextasChild1"
            << "//DocumentData" << QStringList{} << "!This is a protected node";
        QTest::newRow("Insert Comment") << "InsertComment1"
                                        << "//FileEncoding" << QStringList{"c"} << "<!--c-->";
        QTest::newRow("Insert CDATA")
            << "InsertCDATASection1"
            << "//FileEncoding" << QStringList{"x<y"} << "<![CDATA[x<y]]>";
        // Add CDATA as Child appends after the existing text "zip".
        QTest::newRow("Add CDATA as Child")
            << "AddCDATAasChild1"
            << "//FileEncoding" << QStringList{"z"} << "zip<![CDATA[z]]>";
        // Duplicate asks a question, answered Yes, and the copy follows the original at the same
        // indentation.
        QTest::newRow("Duplicate") << "Duplicate1"
                                   << "//FileEncoding" << QStringList{}
                                   << "<FileEncoding>zip</FileEncoding>\r\n"
                                      "      <FileEncoding>zip</FileEncoding>";
        QTest::newRow("Move Up") << "MoveUp1"
                                 << "//FileEncoding" << QStringList{}
                                 << "<FileEncoding>zip</FileEncoding>\r\n      <FileIdentifier>";
        QTest::newRow("Move Down")
            << "MoveDown1"
            << "//FileIdentifier" << QStringList{} << "</FileEncoding>\r\n      <FileIdentifier>";
        // Demote moves the second meta into the first, which loses its self-closing form.
        QTest::newRow("Demote") << "Demote1"
                                << "//meta[2]" << QStringList{}
                                << "content=\"Minutes\">\r\n      <meta name=\"creator\"";
        QTest::newRow("Promote") << "Promote1"
                                 << "//FileEncoding" << QStringList{}
                                 << "</EncodingMetadata>\r\n    <FileEncoding>";
        QTest::newRow("Delete Node") << "DeleteNode1"
                                     << "//FileEncoding" << QStringList{} << "-<FileEncoding>";
        // The new meta child comes with name and content attributes set to a single space.
        QTest::newRow("Add Element as Child")
            << "AddElementasChild1"
            << "//PackageMetadata" << QStringList{"meta"}
            << "<meta name=\" \" content=\" \"/>\r\n  </PackageMetadata>";
        QTest::newRow("Insert Element") << "InsertElement1"
                                        << "//DocumentEncoding" << QStringList{"DocumentEncoding"}
                                        << "<DocumentData></DocumentData>\r\n  </DocumentEncoding>"
                                           "\r\n  <DocumentEncoding>";
        // The GUID goes into an id attribute whose value starts with "{".
        QTest::newRow("Add GUID") << "AddGUID1"
                                  << "//FileEncoding" << QStringList{} << "<FileEncoding id=\"{";
        // Set up with a second text beside "zip", which Normalize joins.
        QTest::newRow("Normalize")
            << "Normalize1"
            << "//DocumentEncoding" << QStringList{} << "<FileEncoding>zip deflate</FileEncoding>";
    }
    // Every row opens a fresh window on kPackage, selects its node, runs its action, and then
    // checks the document text and the tree.
    void eachCommandIsReached() {
        QFETCH(QString, action);
        QFETCH(QString, select);
        QFETCH(QStringList, texts);
        QFETCH(QString, expect);
        Fixture f;
        f.open(kPackage);
        f.clickTab(TMainForm::StructureTab);
        f.window->selectNode(f.at(select.toUtf8().constData()));
        // Each answer is queued both as a text and as a choice, for whichever dialog the action
        // asks.
        for (const QString& t : texts) {
            f.dialogs.texts.push_back(t.toStdString());
            f.dialogs.choices.push_back(t.toStdString());
        }
        // Only Duplicate asks a question, answered Yes.
        if (action == "Duplicate1") {
            f.messages.answer(MessageAnswer::Yes);
        }
        // A second text, "deflate", is added beside "zip" first. The check confirms the two are
        // not joined yet, so any joining comes from Normalize.
        if (action == "Normalize1") {
            f.window->selectNode(f.at("//FileEncoding"));
            f.dialogs.texts.push_back("deflate");
            f.trigger("AddTextasChild1");
            QVERIFY(f.text().find("<FileEncoding>zip deflate</FileEncoding>") == std::string::npos);
            f.window->selectNode(f.at(select.toUtf8().constData()));
        }
        f.trigger(action);
        const std::string text = f.text();
        // '!' compares the start of the last message, '-' requires absence, and anything else
        // requires presence.
        if (expect.startsWith('!')) {
            QCOMPARE(f.lastMessage().rfind(expect.mid(1).toStdString(), 0), std::size_t{0});
        } else if (expect.startsWith('-')) {
            QVERIFY2(text.find(expect.mid(1).toStdString()) == std::string::npos, text.c_str());
        } else {
            QVERIFY2(text.find(expect.toStdString()) != std::string::npos, text.c_str());
        }
        // Whatever changed, the tree mirrors the document.
        vel::app::NodeTreeModel* model = f.window->treeModel();
        // Every node whose parent is the document or an expanded item must have a valid index, so
        // the tree mirrors the changed document.
        for (pugi::xml_node node : vel::editor::descendants(f.window->session().model.dom())) {
            if (node.parent().type() == pugi::node_document ||
                f.window->tree()->isExpanded(model->indexOf(node.parent()))) {
                QVERIFY(model->indexOf(node).isValid());
            }
        }
    }

    void attributeValuesAreEditedInTheGrid() {
        Fixture f;
        f.open(kPackage);
        f.clickTab(TMainForm::StructureTab);
        f.window->selectNode(f.at("//meta"));
        QVERIFY(f.window->attributePaneOpen());
        QTableWidget* grid = f.window->attributes();
        // meta has two attributes, name and content. Row 1, column 1 is the content value.
        QCOMPARE(grid->rowCount(), 2);
        grid->setCurrentCell(1, 1);
        grid->editItem(grid->item(1, 1));
        QWidget* editor = grid->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "Board minutes");
        QTest::keyClick(editor, Qt::Key_Return);
        // QTRY_VERIFY polls, since the edit may reach the document only after Return is processed.
        QTRY_VERIFY(f.text().find("content=\"Board minutes\"") != std::string::npos);
        QVERIFY(f.window->session().modified());
        f.trigger("Undo1");
        QVERIFY(f.text().find("content=\"Minutes\"") != std::string::npos);
        QVERIFY(!f.window->session().modified());  // back at the saved text
    }

    void undoAndRedoGiveBackEachStep() {
        Fixture f;
        f.open(kPackage);
        f.clickTab(TMainForm::StructureTab);
        // steps holds the text before any edit and after each of the five edits. Each one must
        // differ from the step before it.
        std::vector<std::string> steps{f.text()};
        f.window->selectNode(f.at("//FileEncoding"));
        f.dialogs.texts = {"note"};
        f.trigger("InsertComment1");
        steps.push_back(f.text());
        f.window->selectNode(f.at("//FileEncoding"));
        f.trigger("MoveUp1");
        steps.push_back(f.text());
        f.window->selectNode(f.at("//FileEncoding").first_child());
        f.dialogs.texts = {"a < b"};
        // Edits the selected text node with the queued "a < b", as a double-click does.
        f.window->TreeViewDblClick();  // edit the text as a double-click does
        steps.push_back(f.text());
        f.window->selectNode(f.at("//meta"));
        f.trigger("AddGUID1");
        steps.push_back(f.text());
        f.window->selectNode(f.at("//FileEncoding"));
        f.trigger("DeleteNode1");
        steps.push_back(f.text());
        for (std::size_t i = 1; i < steps.size(); ++i) {
            QVERIFY2(steps[i] != steps[i - 1],
                     qPrintable(QString("step %1 changed nothing").arg(i)));
        }
        // Five edits make five undo steps.
        QCOMPARE(f.window->undoStack()->count(), 5);

        // With six steps, undoing starts at index 4 and goes down to 0, comparing each result.
        // Back at the opened text, the document is unmodified.
        for (int i = static_cast<int>(steps.size()) - 2; i >= 0; --i) {
            f.trigger("Undo1");
            QCOMPARE(f.text(), steps[i]);
        }
        QVERIFY(!f.window->session().modified());
        // Redoing walks forward from step 1 to step 5.
        for (std::size_t i = 1; i < steps.size(); ++i) {
            f.trigger("Redo1");
            QCOMPARE(f.text(), steps[i]);
        }
        QVERIFY(f.window->session().modified());

        // A save keeps the history, the tab and the expanded items (the template is written without
        // its entries); undoing past it is a change.
        QTreeView* tree = f.window->tree();
        // PackageMetadata is expanded so the check after the save can see it kept.
        tree->expand(f.window->treeModel()->indexOf(f.at("//PackageMetadata")));
        f.trigger("FileSave1");
        QVERIFY(!f.window->session().modified());
        QCOMPARE(f.window->currentTab(), TMainForm::StructureTab);
        QCOMPARE(f.window->undoStack()->count(), 5);
        QVERIFY(tree->isExpanded(f.window->treeModel()->indexOf(f.at("//PackageMetadata"))));
        // Undoing past the save changes the text, so the document is modified again.
        f.trigger("Undo1");
        QCOMPARE(f.text(), steps[steps.size() - 2]);
        QVERIFY(f.window->session().modified());

        // Adding a file cannot be undone: the history goes and the status bar says why.
        f.dialogs.files = {std::vector<fs::path>{f.dir.write("in/r.pdf", "r")}};
        // No answers the save question raised by opening another document over the edited one.
        f.messages.answer(MessageAnswer::No);  // leave the edit unsaved
        f.open(kPackage, "doc.xmlp");
        QVERIFY(f.window->session().packageFile());
        f.trigger("SelectFiles1");
        // SelectFiles1 clears the whole history, and the status bar explains why.
        QCOMPARE(f.window->undoStack()->count(), 0);
        QVERIFY(f.window->statusText().contains("cannot be undone"));
        QCOMPARE(f.window->filesList()->topLevelItemCount(), 1);

        // After an edit, removing it keeps the document changed, with nothing left to undo.
        f.clickTab(TMainForm::StructureTab);
        f.window->selectNode(f.at("//PackageMetadata"));
        f.dialogs.texts = {"before removal"};
        f.trigger("InsertComment1");
        QCOMPARE(f.window->undoStack()->count(), 1);
        // The removal dialog picks the first file, and Yes confirms the removal.
        f.dialogs.removals = {std::vector<std::size_t>{0}};
        f.messages.answer(MessageAnswer::Yes);
        f.trigger("RemoveFile2");
        QCOMPARE(f.window->filesList()->topLevelItemCount(), 0);
        QVERIFY(f.window->session().modified());
        // With the history cleared, Undo is off, though the document stays modified.
        QVERIFY(!f.window->findChild<QAction*>("Undo1")->isEnabled());
    }

    void aVeoOpensWithoutTheNormalTab() {
        Fixture f;
        // A VERS template from the program's templates, opened through File > Open.
        f.files.answers.push_back(fs::path(VEL_SOURCE_DATA_DIR) / "templates" / "versrec.xmlt");
        f.trigger("FileOpen1");
        QVERIFY(f.window->session().vers());
        QVERIFY(!f.window->pages()->isTabVisible(TMainForm::NormalTab));
        QCOMPARE(f.window->currentTab(), TMainForm::StructureTab);
        // The Normal command is off, and the DTD tab shows the VERS DTD.
        QVERIFY(!f.window->findChild<QAction*>("Normal1")->isEnabled());
        QVERIFY(f.window->dtdView()->toPlainText().contains("vers:VERSEncapsulatedObject"));
    }

    void aParseErrorShowsTheTextWhereItFailed() {
        Fixture f;
        f.messages.answer(MessageAnswer::Yes);  // show it in the Source view
        f.open("<velmoraPackage>\n<PackageMetadata></velmoraPackage>", "bad.xmlt");
        QCOMPARE(f.lastMessage(), std::string("Unable to open the specified document."));
        QCOMPARE(f.window->currentTab(), TMainForm::SourceTab);
        QVERIFY(f.window->sourceStatus()->isVisible());
        QVERIFY(f.window->sourceStatus()->text().startsWith("Error on line: 2"));
        QVERIFY(f.window->sourceView()->toPlainText().contains("<PackageMetadata>"));
        QVERIFY(!f.window->pages()->isTabVisible(TMainForm::NormalTab));
        // No document loaded, so the title is the bare program name.
        QCOMPARE(f.window->windowTitle(), QString("Velmora"));
    }
    // A read-only object: opening it clears the last document's metadata and hides the grid,
    // Add File(s) is off, closing asks nothing and writes nothing, and its unsigned copy
    // carries no package metadata and validates.
    void aReadOnlyObjectIsNeverWritten() {
        Fixture f;
        f.withTitleSchema();
        f.open(kPackage, "doc.xmlp");
        vel::app::GridWidget* grid = f.window->metadataPanel()->grid();
        // Row 1, column 1 of the metadata grid holds the package's title.
        QCOMPARE(grid->item(1, 1)->text(), QString("Minutes"));

        const fs::path veo = f.dir / "1D-2E.veo";
        fs::copy_file(fs::path(VEL_VERS_DATA_DIR) / "1D-2E.veo", veo);
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd", f.dir / "vers2.dtd");
        const std::string original = vel::test::readFile(veo);
        f.files.answers.push_back(veo);
        f.trigger("FileOpen1");
        QVERIFY(f.window->session().readOnly());
        QVERIFY(!f.window->session().templateFlag());
        // Opening the object cleared the grid, hid the panel and its toolbar, and turned off
        // adding files.
        QVERIFY(grid->item(1, 1)->text().isEmpty());
        QVERIFY(!f.window->metadataPanel()->isVisible());
        QVERIFY(!f.window->findChild<QToolBar*>("metadataToolbar")->isVisible());
        QVERIFY(!f.window->findChild<QAction*>("SelectFiles1")->isEnabled());
        QVERIFY(!f.window->findChild<QAction*>("AddFiles2")->isEnabled());
        // Save As is renamed for the read-only object.
        QCOMPARE(f.window->findChild<QAction*>("FileSaveAs1")->text(),
                 QString("Save &As Unsigned Copy..."));

        // Whatever a stray edit did to the model, closing asks nothing and writes nothing.
        f.window->session().noteEdited();
        f.window->session().noteMetadataEdited();
        // The count of boxes so far. Closing and changing tabs must add none.
        const std::size_t shown = f.messages.shown().size();
        // close() returns true, so nothing held it open.
        QVERIFY(f.window->close());
        QCOMPARE(f.messages.shown().size(), shown);
        QCOMPARE(vel::test::readFile(veo), original);

        // Shown again, so the tab change and Save As below act on the same window.
        f.window->show();
        f.window->showTab(TMainForm::StructureTab);
        f.window->showTab(TMainForm::NormalTab);  // the tab change asks nothing to apply
        QCOMPARE(f.messages.shown().size(), shown);
        const fs::path copy = f.dir / "copy.veo";
        // Yes answers the Save As warning. The queued file answer gives the copy's path.
        f.messages.answer(MessageAnswer::Yes);
        f.files.answers.push_back(copy);
        f.trigger("FileSaveAs1");
        const std::string saved = vel::test::readFile(copy);
        // The copy carries neither the earlier package's metadata nor any signature, and the
        // original is unchanged.
        QVERIFY(saved.find("PackageMetadata") == std::string::npos);
        QVERIFY(saved.find("vers:SignatureBlock") == std::string::npos);
        QCOMPARE(vel::test::readFile(veo), original);
        f.trigger("Validate1");
        QVERIFY2(f.window->processingLog()->toPlainText().endsWith("The document is valid."),
                 qPrintable(f.window->processingLog()->toPlainText()));
    }

    // Every menu command and toolbar button, with no document and a damaged program folder:
    // none ends the program, and New VERS Encapsulated Object says what is wrong with the DTD.
    void noCommandEndsTheProgram_data() {
        // damage names what is broken in the program folder, and expect is the text the New VERS
        // Encapsulated Object message must contain.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expect");
        QTest::newRow("vers.dtd missing") << "missing"
                                          << "Local DTD file cannot be loaded. File ";
        QTest::newRow("vers.dtd damaged") << "corrupt"
                                          << "declares no document type: it cannot be used.";
        QTest::newRow("everything damaged") << "all"
                                            << "declares no document type: it cannot be used.";
    }
    void noCommandEndsTheProgram() {
        QFETCH(QString, damage);
        QFETCH(QString, expect);
        Fixture f;
        // The first window is dropped before the folder is damaged. The new one is built after, so
        // it reads the damaged files.
        f.window.reset();
        fs::remove(f.dir / "vers.dtd");
        if (damage != "missing") {
            // This DTD holds only a comment and stray bytes, so it declares no document type.
            f.dir.write("vers.dtd", "<!-- no declarations -->\x01\xff");
        }
        if (damage == "all") {
            // The "all" case also breaks the templates, schema files, word list and help, and
            // points the settings at the broken templates.
            f.dir.write("templates/xmlpkg.xmlt", "<velmoraPackage><unclosed>");
            f.dir.write("templates/versrec.xmlt", "\xff\xfe garbage");
            f.dir.write("schemas/dc.tgs", "not a grid");
            f.dir.write("schemas/dc.sbf", "9,9\r\nbroken");
            f.dir.write("lists/default.wstf", "\t\t\tdeep first\r\n");
            f.dir.write("velmora.hlp", "a file where a folder belongs");
            f.settings.writeString("schema", "dc");
            f.settings.writeString("xdtmplt", (f.dir / "templates/xmlpkg.xmlt").string());
            f.settings.writeString("deftmpltfile", (f.dir / "templates/versrec.xmlt").string());
        }
        // A window with only the messages, files and dialogs seams scripted.
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings, vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs});
        f.window->show();
        // Every question is closed as the user closes a box without choosing.
        f.messages.answerEvery(MessageAnswer::Cancel);
        // The closer closes any modal dialog for as long as it lives.
        const vel::test::ModalDialogCloser closer;
        QStringList walked;
        QList<QAction*> actions = f.window->findChildren<QAction*>();
        // Exit last: the others run on the open window.
        std::stable_partition(actions.begin(), actions.end(),
                              [](QAction* a) { return a->objectName() != "Exit1"; });
        for (QAction* action : actions) {
            // Unnamed actions, separators and submenu holders are skipped.
            if (action->objectName().isEmpty() || action->isSeparator() || action->menu()) {
                continue;
            }
            // updateActions runs before each check, because the command before may have changed
            // what is enabled. Disabled actions are skipped.
            f.window->updateActions();
            if (!action->isEnabled()) {
                continue;
            }
            walked << action->objectName();
            const std::size_t before = f.messages.shown().size();
            action->trigger();
            QCoreApplication::processEvents();
            // New VERS Encapsulated Object must show a message with the expected text and leave
            // the model empty.
            if (action->objectName() == "NewVeo") {
                QVERIFY(f.messages.shown().size() > before);
                QVERIFY2(f.lastMessage().find(expect.toStdString()) != std::string::npos,
                         f.lastMessage().c_str());
                QVERIFY(f.window->session().model.empty());
            }
        }
        // The walk must include these commands, so a broken setup cannot pass by skipping them.
        // The names walked are printed on failure.
        QVERIFY2(walked.contains("NewVeo") && walked.contains("FileOpen1") &&
                     walked.contains("NewXmlPackage") && walked.contains("Preferences1") &&
                     walked.contains("Contents1") && walked.contains("RzToolbarButton17"),
                 qPrintable(walked.join(' ')));
        // Apply Changes with no document said so rather than failing silently.
        QVERIFY(
            std::any_of(f.messages.shown().begin(), f.messages.shown().end(),
                        [](const auto& m) { return m.text == "There is no document loaded."; }));
    }

    // Cut, Copy and Paste on the Normal tab act on the control the user works in.
    void clipboardCommandsFollowTheFocusedControl() {
        Fixture f;
        f.withTitleSchema();
        // Cut and Copy are off before any document is open.
        QVERIFY(!f.window->findChild<QAction*>("Cut1")->isEnabled());
        QVERIFY(!f.window->findChild<QAction*>("Copy1")->isEnabled());
        f.open(kPackage, "doc.xmlp");
        f.window->activateWindow();
        // The window must be active for focus to land on the Normal tab's controls.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QClipboard* clipboard = QGuiApplication::clipboard();

        QLineEdit* subject = f.window->metadataPanel()->subjectField();
        subject->setFocus();
        QTest::keyClicks(subject, "Finance:Audit");
        subject->selectAll();
        // Cut acts on the focused subject field: its text moves to the clipboard, and Paste puts
        // it back.
        f.trigger("Cut1");
        QCOMPARE(clipboard->text(), QString("Finance:Audit"));
        QVERIFY(subject->text().isEmpty());
        f.trigger("Paste1");
        QCOMPARE(subject->text(), QString("Finance:Audit"));

        vel::app::GridWidget* grid = f.window->metadataPanel()->grid();
        grid->setFocus();
        grid->setCurrentCell(1, 1);
        // The current grid cell is given text, Copy takes it, and Paste replaces it with the
        // clipboard's "Agenda". That marks the metadata changed.
        grid->item(1, 1)->setText("Minutes");
        f.trigger("Copy1");
        QCOMPARE(clipboard->text(), QString("Minutes"));
        clipboard->setText("Agenda");
        f.trigger("Paste1");
        QCOMPARE(grid->item(1, 1)->text(), QString("Agenda"));
        QVERIFY(f.window->session().metadataChanged());

        // The schema box's line edit takes Copy like any line edit.
        QLineEdit* schema = f.window->metadataPanel()->schemaBox()->lineEdit();
        schema->setFocus();
        schema->setText("photos");
        schema->selectAll();
        f.trigger("Copy1");
        QCOMPARE(clipboard->text(), QString("photos"));

        // Cut on the files list shows exactly one box and leaves the grid's text alone.
        const std::size_t shown = f.messages.shown().size();
        f.window->filesList()->setFocus();
        f.trigger("Cut1");
        QCOMPARE(f.lastMessage(), std::string("Cannot Cut Filenames."));
        QCOMPARE(f.messages.shown().size(), shown + 1);
        QCOMPARE(grid->item(1, 1)->text(), QString("Agenda"));  // the grid was not touched
    }

    // A wrong password: the box names the files it could not open, the log says so too, and
    // no folder is left for them.
    void extractWithAWrongPasswordSaysSo() {
        Fixture f;
        ScriptedBuildOptions build;
        ScriptedExtractOptions extract;
        // A password dialog whose answer is always "wrong".
        class WrongPassword : public vel::packaging::PasswordDialog {
          public:
            std::optional<std::string> askExtractionPassword() override { return "wrong"; }
        } password;
        NoPrograms programs;
        f.window = std::make_unique<TMainForm>(
            f.dir.path(), f.settings,
            vel::app::MainFormSeams{&f.messages, &f.files, &f.dialogs, &build, &extract, &password,
                                    &programs});
        vel::editor::DocumentSession& session = f.window->session();
        session.startNewDocument(vel::editor::DocumentState::NewPackage, false);
        QVERIFY(
            session.OpenDocumentFile(fs::path(VEL_SOURCE_DATA_DIR) / "templates" / "xmlpkg.xmlt",
                                     vel::editor::DocumentSession::OpenAs::TemplateCopy));
        const fs::path source = f.dir.write("in/deep/secret.txt", "carried bytes");
        f.dialogs.files.push_back(std::vector<fs::path>{source});
        f.trigger("SelectFiles1");
        // The single file is built compressed and encrypted with the password "right", so "wrong"
        // fails at extraction.
        build.answer = [&](vel::packaging::BuildOptionsModel& model) {
            model.packageFileName = (f.dir / "locked.xmlp").string();
            model.rows.at(0).compress = true;
            model.rows.at(0).encrypt = true;
            model.password = "right";
            return true;
        };
        f.trigger("BuildPackage1");
        QVERIFY(fs::exists(f.dir / "locked.xmlp"));

        const fs::path dest = f.dir / "dest";
        extract.answer = [&](vel::packaging::ExtractOptionsModel& model) {
            model.folder = dest.string();
            model.useFolderNames = true;
            return true;
        };
        // vmkeeppath is set to "1", and LoadSettings makes the window read it before the extract.
        f.settings.writeString("vmkeeppath", "1");
        f.window->LoadSettings();
        f.trigger("ExtractFiles1");
        QVERIFY2(f.lastMessage().rfind("The password is wrong", 0) == 0,
                 qPrintable(f.window->processingLog()->toPlainText()));
        // The box names each file it could not open on its own line, and it is an error box.
        QVERIFY(f.lastMessage().find("\nsecret.txt") != std::string::npos);
        QCOMPARE(f.messages.shown().back().kind, vel::platform::MessageKind::Error);
        const QString log = f.window->processingLog()->toPlainText();
        QVERIFY(log.contains("Extract Failed."));
        // The log names the file the user would have found, not the scratch file it wrote.
        QVERIFY2(log.contains("Decoding file: " + QString::fromStdString(dest.string())) &&
                     log.contains("secret.txt\n") && !log.contains("~extract"),
                 qPrintable(log));
        // The destination folder exists but is empty. No folder is left for the file's path, and
        // no scratch file remains.
        QVERIFY(fs::is_directory(dest));
        QStringList left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dest)) {
            left << QString::fromStdString(entry.path().string());
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }

    // File > Open offers every kind the program opens, each pattern shown once.
    void openOffersEveryKindOnce() {
        Fixture f;
        f.trigger("FileOpen1");
        // File > Open is given a single filter, which toQtFilter turns into Qt's ";;"-separated
        // form.
        QCOMPARE(f.files.filters.size(), std::size_t{1});
        QCOMPARE(vel::app::toQtFilter(f.files.filters[0]),
                 QString("Everything Velmora Opens (*.xmlp *.xmlt *.veo *.veo.zip *.xml);;"
                         "Metadata Packages (*.xmlp);;Package Template Files (*.xmlt);;"
                         "VERS Encapsulated Objects (*.veo *.veo.zip *.xml);;All Files (*)"));
        // A name that carries its patterns already does not get them twice.
        QCOMPARE(vel::app::toQtFilter("Maps (*.map)|*.map|All (*.*)|*.*"),
                 QString("Maps (*.map);;All (*.*)"));
    }
};

// QTEST_MAIN provides main(). The .moc include is needed for the Q_OBJECT test class declared in
// this .cpp file.
QTEST_MAIN(VelpackWindowTest)
#include "velpack_window_test.moc"
