// The Normal tab's metadata grid and the document metadata dialog, driven as a user does: the
// values typed into live editors and the buttons pressed reach the document and the schema
// files. The rules themselves are tested with the metadata core.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include "app/common/grid_widget.h"
#include "app/velpack/custom_field_editor.h"
#include "app/velpack/main_window.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/subject_windows.h"
#include "platform/settings_store.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using vel::app::GridWidget;
using vel::app::MetadataPanel;
using vel::app::TMainForm;
using vel::platform::MessageAnswer;

namespace {

// A package with a title and a subject at package level. The subject later fills the subject field
// rather than a grid row.
const char* kPackage =
    "<?xml version=\"1.0\"?>\r\n<velmoraPackage><PackageMetadata><meta name=\"title\" "
    "content=\"Minutes\"/><meta name=\"subject\" content=\"Finance:Audit\"/></PackageMetadata>"
    "</velmoraPackage>";

// Each test gets a temporary home folder, prepared here before start() so that start-up finds the
// schema files and the saved schema name.
struct Fixture : vel::test::VelpackFixture {
    explicit Fixture(bool withSchema = true)
        : VelpackFixture(VEL_SOURCE_DATA_DIR, 700, "doc.xmlp") {
        if (withSchema) {
            // The "2,4" header means 2 columns and 4 rows. The "cw" lines set the column widths,
            // and each cell line is column,row,text. Row 0 is the Tag/Value header, rows 1 to 3
            // name Title, Language and Date Created, and only Language has a default, "en".
            dir.write("schemas/dc.tgs",
                      "2,4\r\ncw 0,100\r\ncw 1,200\r\n0,0,Tag\r\n1,0,Value\r\n0,1,Title\r\n"
                      "0,2,Language\r\n1,2,en\r\n0,3,Date Created\r\n");
            // The field-kind table: Language is a DropDown and Date Created is a Date. Title is
            // not listed here.
            dir.write("schemas/dc.sbf",
                      "3,3\r\n0,0,Name\r\n1,0,Type\r\n0,1,Language\r\n1,1,DropDown\r\n"
                      "0,2,Date Created\r\n1,2,Date\r\n");
            // These are the Language drop-down's items, in this order: en, fr, de.
            dir.write("data/Language.dat", "en\r\nfr\r\nde\r\n");
            // The saved setting makes start-up choose the "dc" schema.
            settings.writeString("schema", "dc");
        }
        start();
    }
};
using vel::test::openEditor;
using vel::test::press;
using vel::test::typeInto;
using vel::test::whenModal;

// Picks a vocabulary from the Subject Selector's list as a click on it does.
void chooseVocabulary(QWidget* dialog, const QString& name) {
    auto* box = dialog->findChild<QComboBox*>("ComboBox1");
    // findText gives -1 for an unknown name. The check then fails and reports that name.
    const int index = box->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for user interaction. It is
    // emitted here to run the handler a click would run.
    emit box->activated(index);
}

}  // namespace

class VelpackMetadataTest : public QObject {
    Q_OBJECT

  private slots:
    void startUpListsSchemasAndLoadsTheSavedOne() {
        Fixture f;
        QCOMPARE(f.panel()->schemaBox()->currentText(), QString("dc"));
        QCOMPARE(f.panel()->schemaBox()->count(), 1);
        // Start-up writes the schema list file, one name per CRLF line. It holds only "dc" here.
        QCOMPARE(vel::test::readFile(f.dir / "schemas/schemas.txt"), std::string("dc\r\n"));
        // Row 2, column 1 comes from the "1,2,en" default in dc.tgs.
        QCOMPARE(f.grid()->item(2, 1)->text(), QString("en"));
    }

    void typedValuesAreAppliedAsOneUndoStep() {
        Fixture f;
        f.open(kPackage);
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Minutes"));
        QCOMPARE(f.panel()->subjectField()->text(), QString("Finance:Audit"));
        // Opening a document fills the grid but does not count as a metadata change.
        QVERIFY(!f.window->session().metadataChanged());

        const std::string before = f.text();
        typeInto(f.grid(), 1, 1, "Board minutes");
        QVERIFY(f.window->session().metadataChanged());
        QTest::keyClicks(f.panel()->subjectField(), ",Legal");
        // RzToolbarButton17 applies the grid and the subject field to the document.
        press(f.window.get(), "RzToolbarButton17");
        QCOMPARE(f.lastMessage(),
                 std::string("The changes were applied to the <PackageMetadata> element."));
        // Applying clears the metadata-changed flag but marks the document itself as modified.
        QVERIFY(!f.window->session().metadataChanged());
        QVERIFY(f.window->session().modified());
        const std::string after = f.text();
        QVERIFY(after.find("content=\"Board minutes\"") != std::string::npos);
        QVERIFY(after.find("content=\"Finance:Audit,Legal\"") != std::string::npos);
        // The Language default "en" was never typed. It is written anyway because its row holds a
        // value.
        QVERIFY(after.find("name=\"language\" content=\"en\"") != std::string::npos);

        // A single Undo brings back the exact text from before Apply, and a single Redo brings
        // back all of it. This shows that Apply is one undo step.
        f.trigger("Undo1");
        QCOMPARE(f.text(), before);
        f.trigger("Redo1");
        QCOMPARE(f.text(), after);

        // A value used once is offered again for the same field.
        f.grid()->setCurrentCell(1, 1);
        // The value applied earlier becomes the only completion offered for row 1's value editor.
        QCOMPARE(f.grid()->editorFor(1, 1).completions, QStringList{"Board minutes"});
    }

    void applyWithoutADocumentSaysSo() {
        Fixture f;
        press(f.window.get(), "RzToolbarButton17");
        QCOMPARE(f.lastMessage(), std::string("There is no document loaded."));
    }

    void fieldKindsGiveDropDownAndDateEditors() {
        Fixture f;
        f.open(kPackage);
        // Row 2 is Language, a DropDown field. Its combo box lists the three entries of
        // Language.dat.
        auto* box = qobject_cast<QComboBox*>(openEditor(f.grid(), 2, 1));
        QVERIFY(box);
        QCOMPARE(box->count(), 3);
        // Index 1 is "fr", the second line of Language.dat.
        box->setCurrentIndex(1);
        f.grid()->setCurrentCell(1, 1);  // commits the drop-down
        QCOMPARE(f.grid()->item(2, 1)->text(), QString("fr"));
        QVERIFY(f.window->session().metadataChanged());

        // Row 3 is Date Created, a Date field, so it opens a date editor.
        QVERIFY(qobject_cast<QDateEdit*>(openEditor(f.grid(), 3, 1)));
        // The name column has the plain editor.
        QCOMPARE(f.grid()->editorFor(2, 0).kind, vel::app::CellEditor::Kind::Text);
    }

    void protectNameLocksTheNameColumn() {
        Fixture f;
        f.open(kPackage);
        QTest::mouseClick(f.panel()->protectNameBox(), Qt::LeftButton);
        // The check box is stored in the settings, and while it is set the name column opens no
        // editor.
        QVERIFY(f.window->settings().protectName);
        QVERIFY(!openEditor(f.grid(), 1, 0));
        // A second click unlocks the column, so the name can be typed over.
        QTest::mouseClick(f.panel()->protectNameBox(), Qt::LeftButton);
        typeInto(f.grid(), 1, 0, "Heading");
        QCOMPARE(f.grid()->item(1, 0)->text(), QString("Heading"));
    }

    void schemasAreSavedChosenAndDeleted() {
        Fixture f;
        press(f.window.get(), "DeleteRow");  // row 0 is not current: nothing goes
        // The grid still has its 4 rows from the "2,4" schema.
        QCOMPARE(f.grid()->rowCount(), 4);
        f.grid()->setCurrentCell(3, 0);
        // With row 3 current, Add Row inserts a blank row at row 3. Date Created moves down and
        // the count becomes 5.
        press(f.window.get(), "AddRow");
        QCOMPARE(f.grid()->rowCount(), 5);
        QVERIFY(f.grid()->item(3, 0)->text().isEmpty());
        typeInto(f.grid(), 1, 1, "Untitled");

        f.panel()->schemaBox()->setEditText("");
        // RzToolbarButton16 saves the grid under the name in the schema box. An empty name is
        // refused with a message.
        press(f.window.get(), "RzToolbarButton16");
        QCOMPARE(f.lastMessage(), std::string("You must specify a name to save the schema"));

        f.panel()->schemaBox()->setEditText("photos");
        press(f.window.get(), "RzToolbarButton16");
        QCOMPARE(f.lastMessage(), std::string("Schema: photos saved successfully"));
        // Saving removes the blank row added above, so the count goes back from 5 to 4.
        QCOMPARE(f.grid()->rowCount(), 4);  // the blank row went
        QVERIFY(vel::test::readFile(f.dir / "schemas/photos.tgs").find("1,1,Untitled") !=
                std::string::npos);
        // The new schema is added to the box, which now lists dc and photos.
        QCOMPARE(f.panel()->schemaBox()->count(), 2);

        f.panel()->schemaBox()->setEditText("../outside");
        press(f.window.get(), "RzToolbarButton16");
        QVERIFY(f.lastMessage().find("cannot be used") != std::string::npos);
        // A name that climbs out of the schemas folder is refused, and no file is written beside
        // the home folder.
        QVERIFY(!fs::exists(f.dir.path().parent_path() / "outside.tgs"));

        // Choosing a schema shows its defaults.
        f.panel()->schemaBox()->setCurrentIndex(f.panel()->schemaBox()->findText("dc"));
        emit f.panel()->schemaBox()->activated(f.panel()->schemaBox()->currentIndex());
        // Choosing dc reloads its defaults. Title has none in dc.tgs, so the typed "Untitled"
        // disappears.
        QVERIFY(f.grid()->item(1, 1)->text().isEmpty());

        f.panel()->schemaBox()->setEditText("photos");
        // The Yes answer is queued before the press because the delete command asks for
        // confirmation first.
        f.messages.answer(MessageAnswer::Yes);
        press(f.window.get(), "RzToolbarButton15");
        // The last message shown is the confirmation question, which starts with the schema name.
        QVERIFY(f.lastMessage().rfind("Do you really want to delete the schema: photos", 0) == 0);
        QVERIFY(!fs::exists(f.dir / "schemas/photos.tgs"));
        QVERIFY(f.panel()->schemaBox()->currentText().isEmpty());
        // After deletion the box's text is empty and only dc is listed.
        QCOMPARE(f.panel()->schemaBox()->count(), 1);
    }

    void clearCommandsEmptyValuesWithoutMarkingChanges() {
        Fixture f;
        f.open(kPackage);
        f.grid()->setCurrentCell(1, 1);
        // btnClearcell empties only the current cell, so Language keeps "en" until ClearAllValues1
        // empties every value.
        press(f.window.get(), "btnClearcell");
        QVERIFY(f.grid()->item(1, 1)->text().isEmpty());
        QCOMPARE(f.grid()->item(2, 1)->text(), QString("en"));
        press(f.window.get(), "ClearAllValues1");
        QVERIFY(f.grid()->item(2, 1)->text().isEmpty());
        // Neither clear command counts as a metadata change.
        QVERIFY(!f.window->session().metadataChanged());
    }

    void documentMetadataIsWrittenOnOkOnly() {
        Fixture f;
        // The scripted dialog returns one file for SelectFiles1, which then shows it as the only
        // entry of the files list.
        f.dialogs.files = {std::vector<fs::path>{f.dir.write("in/r.pdf", "r")}};
        f.open(kPackage);
        f.trigger("SelectFiles1");
        QTreeWidget* list = f.window->filesList();
        QCOMPARE(list->topLevelItemCount(), 1);

        // Cancel: the empty DocumentMetadata stays, nothing else.
        const auto driven = whenModal([](QWidget* dialog) { press(dialog, "CancelButton"); });
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        // A click selects the entry, and the double-click then opens the document metadata dialog.
        // QTRY waits until the dialog has closed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(f.text().find("<DocumentMetadata></DocumentMetadata>") != std::string::npos);

        // The second dialog shows the schema's names: row 1 is Title. Row 1's value is typed and
        // the dialog is closed with OK.
        const auto driven2 = whenModal([](QWidget* dialog) {
            QVERIFY(dialog->windowTitle().startsWith("Document Metadata for "));
            auto* grid = dialog->findChild<GridWidget*>("grid1");
            QCOMPARE(grid->item(1, 0)->text(), QString("Title"));
            typeInto(grid, 1, 1, "Report");
            press(dialog, "OkButton");
        });
        // EditDocumentMetadata1 works on the current entry, so the entry is made current first.
        list->setCurrentItem(list->topLevelItem(0));
        f.trigger("EditDocumentMetadata1");
        const std::string text = f.text();
        const auto documentMetadata = text.find("<DocumentMetadata>");
        QVERIFY(documentMetadata != std::string::npos);
        // The title is searched only after the DocumentMetadata start tag, so the package-level
        // title cannot satisfy the check.
        QVERIFY(text.find("<meta name=\"title\" content=\"Report\"", documentMetadata) !=
                std::string::npos);
        QVERIFY(text.find("content=\"Minutes\"") != std::string::npos);  // package level kept
    }

    void subjectSelectorAddsPathsAndRemembersTheVocabulary() {
        Fixture f;
        // Each tab indents an entry one level: A holds A1, which holds A1a, A also holds A2, and B
        // is a second top-level entry.
        f.dir.write("lists/default.wstf", "A\r\n\tA1\r\n\t\tA1a\r\n\tA2\r\nB\r\n");
        f.dir.write("lists/other.wstf", "X\r\n");
        // The subject field already holds "B" before the selector opens, so the added path is
        // appended after it.
        f.panel()->setSubject("B");
        const auto driven = whenModal([](QWidget* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>("TreeView1");
            // This is A1a, two levels below A. The tree is expanded first because a collapsed item
            // has an empty visual rectangle that cannot be clicked.
            QTreeWidgetItem* item = tree->topLevelItem(0)->child(0)->child(0);
            tree->expandAll();
            const QPoint at = tree->visualItemRect(item).center();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
            // A double-click writes the item's path, joined with colons, into Edit1.
            QCOMPARE(dialog->findChild<QLineEdit*>("Edit1")->text(), QString("A:A1:A1a"));
            // AddButton appends the path to the subject after a comma, giving "B,A:A1:A1a" once
            // the selector closes.
            press(dialog, "AddButton");
            chooseVocabulary(dialog, "other");
            // Choosing "other" reloads the tree from other.wstf, whose only entry is X.
            QCOMPARE(tree->topLevelItem(0)->text(0), QString("X"));
            press(dialog, "CloseButton");
        });
        press(f.window.get(), "Button2");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.panel()->subjectField()->text(), QString("B,A:A1:A1a"));
        // CloseButton leaves the remembered vocabulary at "default" even though "other" was
        // chosen.
        QCOMPARE(f.window->settings().vocabulary, std::string("default"));  // Close keeps it

        const auto driven2 = whenModal([](QWidget* dialog) {
            chooseVocabulary(dialog, "other");
            // ExitButton stores the vocabulary chosen in the box, here "other".
            press(dialog, "ExitButton");
        });
        press(f.window.get(), "Button2");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.window->settings().vocabulary, std::string("other"));

        // The remembered vocabulary is gone: the selector opens all the same, with an empty
        // tree, and another is chosen in the box. Typing a name shows no box per keystroke; a
        // name confirmed that is no vocabulary says so once.
        fs::remove(f.dir / "lists/other.wstf");
        const std::size_t before = f.messages.shown().size();
        // The condition is stored in a flag and checked after the dialog has closed. A failed
        // check inside the handler would return only from the handler.
        bool opened = false;
        const auto driven3 = whenModal([&](QWidget* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>("TreeView1");
            auto* box = dialog->findChild<QComboBox*>("ComboBox1");
            opened = tree->topLevelItemCount() == 0 && box->currentText() == "other";
            box->lineEdit()->selectAll();
            // The box's text is replaced by typing "nothing" key by key. No message appears for
            // any keystroke.
            QTest::keyClicks(box->lineEdit(), "nothing");
            QCOMPARE(f.messages.shown().size(), before);
            // Return confirms the name, and exactly one message appears, naming the missing file
            // nothing.wstf.
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            QCOMPARE(f.messages.shown().size(), before + 1);
            QVERIFY(f.lastMessage().find("nothing.wstf") != std::string::npos);
            chooseVocabulary(dialog, "default");
            QCOMPARE(tree->topLevelItem(0)->text(0), QString("A"));
            press(dialog, "ExitButton");
        });
        press(f.window.get(), "Button2");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(opened);
        // Choosing "default" afterwards adds no further message.
        QCOMPARE(f.messages.shown().size(), before + 1);
        QCOMPARE(f.window->settings().vocabulary, std::string("default"));
    }

    void subjectTreeManagerEditsAndSavesTrees() {
        Fixture f;
        fs::create_directories(f.dir / "lists");
        // The queued path is where the tree will be saved, and the queued Yes answers the save
        // question asked on leaving.
        f.files.answers.push_back(f.dir / "lists/topics.wstf");
        f.messages.answer(MessageAnswer::Yes);  // save when leaving
        const auto driven = whenModal([&f](QWidget* dialog) {
            auto* manager = qobject_cast<vel::app::TStm*>(dialog);
            QVERIFY(manager);
            QTreeWidget* tree = manager->tree();
            QCOMPARE(tree->topLevelItemCount(), 1);  // New on first showing
            // Save starts disabled because nothing has been changed yet.
            QVERIFY(!manager->findChild<QAction*>("Save1")->isEnabled());
            tree->topLevelItem(0)->setText(0, "A");
            // AddSubitem1 adds a child under A and makes it current. AddItem1 then adds A2 beside
            // A1 at the same level and makes A2 current.
            manager->findChild<QAction*>("AddSubitem1")->trigger();
            tree->currentItem()->setText(0, "A1");
            manager->findChild<QAction*>("AddItem1")->trigger();
            tree->currentItem()->setText(0, "A2");
            // The status shows the current item's full path, separated by slashes.
            // Showfulldescription1 switches it to the item's own name.
            QCOMPARE(manager->statusText(), QString("A/A2"));
            manager->findChild<QAction*>("Showfulldescription1")->trigger();
            QCOMPARE(manager->statusText(), QString("A2"));
            tree->setCurrentItem(tree->topLevelItem(0));
            // With A current, AddItem1 adds B as a second top-level item.
            manager->findChild<QAction*>("AddItem1")->trigger();
            tree->currentItem()->setText(0, "B");
            // Child 1 of A is A2, which the Delete key removes, leaving A with only A1.
            tree->setCurrentItem(tree->topLevelItem(0)->child(1));
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Delete);
            QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
            QVERIFY(manager->findChild<QAction*>("Save1")->isEnabled());
            // A branch dragged onto an item goes before it, at its level; onto one of its own
            // sub-items it stays.
            tree->expandAll();
            // B is dropped onto A1. It moves under A and goes before A1, so only A remains at the
            // top level.
            QVERIFY(vel::app::TStm::moveBranch(tree, tree->topLevelItem(1),
                                               tree->topLevelItem(0)->child(0)));
            QCOMPARE(tree->topLevelItemCount(), 1);
            QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QString("B"));
            // A is dropped onto its own sub-item A1. moveBranch refuses the move and the tree
            // stays as it was.
            QVERIFY(!vel::app::TStm::moveBranch(tree, tree->topLevelItem(0),
                                                tree->topLevelItem(0)->child(1)));
            QCOMPARE(tree->topLevelItemCount(), 1);
            QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
            manager->findChild<QAction*>("Exit1")->trigger();
        });
        press(f.window.get(), "stms");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.lastMessage(), std::string("Save changes made to the tree?"));
        // The tree is saved one item per CRLF line, with a tab for each level of depth.
        QCOMPARE(vel::test::readFile(f.dir / "lists/topics.wstf"),
                 std::string("A\r\n\tB\r\n\tA1\r\n"));
    }

    // The editor keeps its grid between openings, opens a row's lookup data from the Edit
    // column, and its field kinds reach the Normal tab when it closes.
    void customFieldEditorChangesTheGridsEditors() {
        Fixture f;
        const auto driven = whenModal([&f](QWidget* dialog) {
            auto* editor = qobject_cast<vel::app::TSbld*>(dialog);
            QVERIFY(editor);
            // BtnOpen is run without a queued file answer. BtnSave is run with no file open, which
            // produces the message checked after the editor closes.
            editor->findChild<QAction*>("BtnOpen")->trigger();  // cancelled
            editor->findChild<QAction*>("BtnSave")->trigger();
            editor->findChild<QAction*>("BtnNew")->trigger();
            GridWidget* grid = editor->grid();
            typeInto(grid, 1, 0, "Title");
            typeInto(grid, 1, 1, "dropdown");
            // Names take 30 characters; the kind is offered in a list that takes typing too.
            typeInto(grid, 2, 0, QString(35, 'n'));
            QCOMPARE(grid->item(2, 0)->text(), QString(30, 'n'));
            grid->item(2, 0)->setText("");
            auto* kinds = qobject_cast<QComboBox*>(openEditor(grid, 2, 1));
            // The kind editor is an editable combo box with 3 kinds to choose from.
            QVERIFY(kinds && kinds->isEditable());
            QCOMPARE(kinds->count(), 3);
            grid->closePersistentEditor(grid->item(2, 1));
            // The queued path answers the file dialog of SaveAs1.
            f.files.answers.push_back(f.dir / "schemas/dc.txt");
            editor->findChild<QAction*>("SaveAs1")->trigger();
            // The Edit column opens the data editor on data/Title.dat.
            const auto driven2 = whenModal([](QWidget* data) {
                auto* text = data->findChild<QPlainTextEdit*>("terms1");
                QVERIFY(text->toPlainText().isEmpty());
                QTest::keyClicks(text, "Draft");
                QTest::keyClick(text, Qt::Key_Return);
                QTest::keyClicks(text, "Final");
                // SaveButton writes the two lines typed, Draft and Final, to data/Title.dat.
                data->findChild<QAction*>("SaveButton")->trigger();
                data->findChild<QAction*>("ExitButton")->trigger();
            });
            // Column 2 is the Edit column. editLookupData opens the data editor for the current
            // row, Title.
            grid->setCurrentCell(1, 2);
            editor->editLookupData();
            editor->findChild<QAction*>("BtnExit")->trigger();
        });
        fs::create_directories(f.dir / "data");
        f.trigger("CustomFieldEditor1");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(std::any_of(f.messages.shown().begin(), f.messages.shown().end(), [](auto& m) {
            return m.text == "You must open a file or create a new file to save a file";
        }));
        QCOMPARE(vel::test::readFile(f.dir / "data/Title.dat"), std::string("Draft\r\nFinal\r\n"));
        // After the editor closes, schemas/dc.sbf still starts with a "3,3" header.
        QCOMPARE(vel::test::readFile(f.dir / "schemas/dc.sbf").substr(0, 5),
                 std::string("3,3\r\n"));
        // The Title row now has a drop-down of the new values.
        const vel::app::CellEditor editor = f.grid()->editorFor(1, 1);
        // Closing the editor makes Title's value a drop-down that offers the lines of Title.dat.
        QCOMPARE(editor.kind, vel::app::CellEditor::Kind::DropDown);
        QCOMPARE(editor.items, (QStringList{"Draft", "Final"}));
        // The grid is still there at the next opening.
        QCOMPARE(f.window->customFieldEditor()->grid()->item(1, 0)->text(), QString("Title"));
    }

    // Entering the Normal tab shows the document's values again, except straight from the
    // Processing tab, which keeps what was typed.
    void theNormalTabRefillsFromTheDocument() {
        Fixture f;
        f.open(kPackage);
        typeInto(f.grid(), 1, 1, "Typed");
        // The queued No answers the question asked when the Normal tab is left with changes not
        // yet applied.
        f.messages.answer(MessageAnswer::No);  // do not apply
        f.window->showTab(TMainForm::ProcessingTab);
        typeInto(f.grid(), 1, 1, "Typed again");
        f.window->showTab(TMainForm::NormalTab);
        // Coming back straight from the Processing tab keeps the text typed there.
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Typed again"));
        f.window->showTab(TMainForm::StructureTab);
        // Coming back through the Structure tab refills the grid from the document, bringing back
        // "Minutes".
        f.window->showTab(TMainForm::NormalTab);
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Minutes"));
    }
    // A tag whose name has a blank comes back to its row on reopen, and a name in another
    // letter case is updated in place: Apply never puts a default over a stored value.
    void storedValuesComeBackToTheirRows() {
        Fixture f;
        // The stored tag names differ from the schema's names: "TITLE" differs only in letter
        // case, and "datecreated" is "Date Created" without the blank and in lower case. Both
        // still fill rows 1 and 3.
        f.open(
            "<?xml version=\"1.0\"?>\r\n<velmoraPackage><PackageMetadata><meta name=\"TITLE\" "
            "content=\"Minutes\"/><meta name=\"datecreated\" content=\"2020-01-02\"/>"
            "</PackageMetadata></velmoraPackage>");
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Minutes"));
        QCOMPARE(f.grid()->item(3, 1)->text(), QString("2020-01-02"));
        typeInto(f.grid(), 1, 1, "Board minutes");
        press(f.window.get(), "RzToolbarButton17");
        const std::string text = f.text();
        // Apply keeps the stored tag's letter case and changes only its content.
        QVERIFY2(text.find("<meta name=\"TITLE\" content=\"Board minutes\"/>") != std::string::npos,
                 text.c_str());
        QVERIFY2(
            text.find("<meta name=\"datecreated\" content=\"2020-01-02\"/>") != std::string::npos,
            text.c_str());
        // There are three meta elements, not more: no second title or date was added, and only the
        // Language default "en" is new.
        QCOMPARE(QString::fromStdString(text).count("<meta "), 3);  // title, date, language

        // Saved and opened again, the values are where they were typed.
        f.messages.answer(MessageAnswer::Yes);  // keep it as a template
        f.files.answers.push_back(f.dir / "again.xmlt");
        f.trigger("FileSaveAs1");
        // The same path is queued again because Open takes its own answer from the file dialog.
        f.files.answers.push_back(f.dir / "again.xmlt");
        f.trigger("FileOpen1");
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Board minutes"));
        QCOMPARE(f.grid()->item(3, 1)->text(), QString("2020-01-02"));
    }

    // Deleting the schema in use leaves the tab usable: the next document opens without a
    // complaint about the empty schema name, and its values fill the rows that stay.
    void deletingTheSchemaLeavesTheGridUsable() {
        Fixture f;
        f.messages.answer(MessageAnswer::Yes);
        // RzToolbarButton15 deletes the schema currently in use once the queued Yes confirms it.
        press(f.window.get(), "RzToolbarButton15");
        QVERIFY(!fs::exists(f.dir / "schemas/dc.tgs"));
        const std::size_t shown = f.messages.shown().size();
        f.open(kPackage);
        // Opening a document after the deletion shows no new message.
        QCOMPARE(f.messages.shown().size(), shown);
        // The rows stay after the deletion and are filled by name from the document.
        QCOMPARE(f.grid()->item(1, 0)->text(), QString("Title"));
        QCOMPARE(f.grid()->item(1, 1)->text(), QString("Minutes"));
        QCOMPARE(f.panel()->subjectField()->text(), QString("Finance:Audit"));
        typeInto(f.grid(), 1, 1, "Agenda");
        press(f.window.get(), "RzToolbarButton17");
        QVERIFY(f.text().find("content=\"Agenda\"") != std::string::npos);
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test.
QTEST_MAIN(VelpackMetadataTest)
#include "velpack_metadata_test.moc"
