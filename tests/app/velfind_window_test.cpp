// The finder window's wiring: start-up from settings and profiles, typing criteria and
// searching, stopping, a new search, saving profiles and settings.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app/velfind/find_window.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "velmora_version.h"
#include "window_fixture.h"

using vel::app::TmetaSrchForm;
using vel::platform::MessageAnswer;
using vel::test::triggerMenu;
namespace fs = std::filesystem;

namespace {

// Builds the smallest package text the finder reads, with only a Title meta value. The title is
// pasted in as it is, so it must not contain quotes or markup.
std::string package(const std::string& title) {
    return "<velmoraPackage><PackageMetadata><meta name=\"Title\" content=\"" + title +
           "\"/></PackageMetadata><DocumentEncoding></DocumentEncoding></velmoraPackage>";
}

// A grid file: the first line gives columns then rows (2 columns, 3 rows); "cw c,w" sets column
// c's width; each later line is column, row, text. So "0,1,Title" puts Title in column 0 of row 1,
// below the header row, and "1,0,Search Value" heads column 1.
const char* const kDefaultProfile =
    "2,3\r\ncw 0,150\r\ncw 1,150\r\n0,0,Meta Property \r\n1,0,Search Value\r\n0,1,Title\r\n"
    "0,2,Creator\r\n";

}  // namespace

class VelfindWindowTest : public QObject {
    Q_OBJECT

  private:
    // A program folder with two profiles and the tips.
    static void seed(const vel::test::TempDir& home) {
        // The window lists the second file as "a", sorted before "default", yet still starts on
        // "default"; loading "a" reports a file it cannot open, as the profile test checks.
        home.write("searchprofiles/default.vlpf", kDefaultProfile);
        home.write("searchprofiles/a.b.vlpf", kDefaultProfile);
        // The first tip file fills TipPanel1 and the second fills TipPanel2.
        home.write("tips/qhone.txt", "first tip");
        home.write("tips/qhtwo.txt", "second tip");
    }

    // Fails the whole run with qFatal because QVERIFY returns void and cannot be used in a
    // function that returns a pointer.
    template <typename T>
    static T* child(TmetaSrchForm& window, const char* name) {
        T* found = window.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    static void click(TmetaSrchForm& window, const char* name) {
        auto* button = child<QPushButton>(window, name);
        // Inside this helper QVERIFY2 returns only from the helper: the test is marked failed, but
        // the slot keeps running.
        QVERIFY2(button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Selects a value cell, whose editor opens at once, and types into it.
    static void typeValue(TmetaSrchForm& window, int row, const QString& text) {
        // Column 1 is the value column; column 0 holds the meta names.
        vel::test::typeIntoCurrentCell(window.grid(), row, 1, text);
    }

    static void typeLocation(TmetaSrchForm& window, const fs::path& folder) {
        // Clearing first makes the typed folder replace the old location. keyClicks sends real key
        // events, so the window reacts as it does to typing.
        auto* edit = child<QLineEdit>(window, "LocationEdit");
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(folder.string()));
    }

    static bool foundTabShown(TmetaSrchForm& window) {
        // Tab index 1 is the results page. It stays hidden after a stopped search and after a
        // search that never started, as the later tests show.
        return child<QTabWidget>(window, "SearchPageControl")->isTabVisible(1);
    }

    static QStringList resultRows(TmetaSrchForm& window) {
        // Column 0 holds each result's full path.
        auto* view = child<QTreeWidget>(window, "ResultsView");
        QStringList rows;
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            rows << view->topLevelItem(i)->text(0);
        }
        return rows;
    }

  private slots:
    void firstRunUsesDefaultsAndShutdownWritesEverySetting() {
        vel::test::TempDir home;
        seed(home);
        // Empty settings: every value shown comes from the window's own defaults.
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        {
            TmetaSrchForm window(home.path(), &settings, &messages);
            // The default location is the home folder in native separators.
            QCOMPARE(child<QLineEdit>(window, "LocationEdit")->text(),
                     QDir::toNativeSeparators(QDir::homePath()));
            QVERIFY(child<QCheckBox>(window, "SubfoldersCheck")->isChecked());
            QVERIFY(!child<QCheckBox>(window, "ExactCheck")->isChecked());
            auto* profiles = child<QComboBox>(window, "ProfilesComboBox");
            QCOMPARE(profiles->count(), 2);
            QCOMPARE(profiles->itemText(0), QString("a"));
            QCOMPARE(profiles->currentText(), QString("default"));
            // Three rows, from the "2,3" line of the profile file.
            QCOMPARE(window.grid()->rowCount(), 3);
            QCOMPARE(window.grid()->item(1, 0)->text(), QString("Title"));
            QCOMPARE(child<QPlainTextEdit>(window, "TipPanel1")->toPlainText(),
                     QString("first tip"));
            QCOMPARE(child<QPlainTextEdit>(window, "TipPanel2")->toPlainText(),
                     QString("second tip"));
            QVERIFY(!foundTabShown(window));
            QVERIFY(child<QPushButton>(window, "DefProfButton")->isEnabled());
            QVERIFY(!child<QPushButton>(window, "StopButton")->isEnabled());
            // Settings are written on close, before the window is destroyed at the end of the
            // scope; the checks below read them.
            window.close();
        }
        QVERIFY(messages.shown().empty());
        for (const char* name : {"savesettings", "saveprofile", "defaultsearchprofile", "filetype",
                                 "startdir", "recursedirs", "exactmatch"}) {
            // All seven keys are written even though none was stored before.
            QVERIFY2(settings.readString(name).has_value(), name);
        }
        QCOMPARE(settings.readString("defaultsearchprofile"),
                 std::optional<std::string>("default"));
    }

    void typedCriteriaFindPackagesAndOpenOne() {
        vel::test::TempDir home;
        seed(home);
        vel::test::TempDir tree;
        // "Annual Report 2000" contains "REPORT" when case is ignored, and "Minutes" does not, so
        // three of the four packages match.
        tree.write("annual.xmlp", package("Annual Report 2000"));
        // The subfolder and the "=" in the name check that subfolders are searched (on by default)
        // and that the name is kept as it is.
        tree.write("sub/q=1.xmlp", package("Quarterly report"));
        tree.write("other.xmlp", package("Minutes"));
        // Found before the subfolder's package, listed after it.
        tree.write("zzz.xmlp", package("report 3"));
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        QStringList opened;
        bool openWorks = true;
        window.setOpener([&](const QString& path) {
            opened << path;
            return openWorks;
        });

        typeLocation(window, tree.path());
        typeValue(window, 1, "REPORT");
        click(window, "FindButton");
        // The search runs without blocking the test, so QTRY_VERIFY polls until the results page
        // appears.
        QTRY_VERIFY(foundTabShown(window));
        QVERIFY(!window.searchRunning());
        const QString annual = QString::fromStdString((tree / "annual.xmlp").string());
        const QString quarterly =
            QString::fromStdString((tree.path() / "sub" / "q=1.xmlp").string());
        const QString last = QString::fromStdString((tree / "zzz.xmlp").string());
        // Rows are in path order: "annual" < "sub/..." < "zzz", whatever order the files were
        // found in.
        QCOMPARE(resultRows(window), (QStringList{annual, quarterly, last}));
        auto* tabs = child<QTabWidget>(window, "SearchPageControl");
        QCOMPARE(tabs->currentWidget(), tabs->widget(1));
        // While the results page is current the profile button is off; switching back to page 0
        // turns it on again.
        QVERIFY(!child<QPushButton>(window, "DefProfButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "FindButton")->isEnabled());
        QVERIFY(child<QLabel>(window, "ProgressLine")->text().contains("3 matching"));

        // With no row selected, Open refuses with a box.
        click(window, "BtnBlankButton");
        QCOMPARE(messages.shown().back().text,
                 std::string("You must select a file to use this function."));
        // Selecting row 1 opens the quarterly package through the opener hook.
        child<QTreeWidget>(window, "ResultsView")->topLevelItem(1)->setSelected(true);
        click(window, "BtnBlankButton");
        QCOMPARE(opened, QStringList{quarterly});
        // Every found row carries the result icon.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!child<QTreeWidget>(window, "ResultsView")->topLevelItem(i)->icon(0).isNull());
        }
        const std::size_t before = messages.shown().size();
        // An opener that returns false makes the window add a single "Cannot open <path>" box.
        openWorks = false;
        click(window, "BtnBlankButton");
        QCOMPARE(messages.shown().size(), before + 1);
        QVERIFY(messages.shown().back().text.rfind("Cannot open " + quarterly.toStdString(), 0) ==
                0);

        // Exact matching: the whole content is needed.
        tabs->setCurrentIndex(0);
        QVERIFY(child<QPushButton>(window, "DefProfButton")->isEnabled());
        // With exact matching, "REPORT" equals no whole title, so only the "No Files Found..." row
        // is left.
        child<QCheckBox>(window, "ExactCheck")->setChecked(true);
        click(window, "FindButton");
        QTRY_VERIFY(!window.searchRunning());
        QCOMPARE(resultRows(window), QStringList{"No Files Found..."});
        child<QTreeWidget>(window, "ResultsView")->selectAll();
        click(window, "BtnBlankButton");
        // Selecting that placeholder row and pressing Open does not reach the opener; it was
        // called twice before and still only twice.
        QCOMPARE(opened.size(), 2);
    }

    // Value cells open their editor when selected; name cells wait for a deliberate edit.
    void onlyValueCellsEditAtOnce() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        // Selecting a value cell creates its editor widget at once; the name cell on row 2 gets
        // none.
        window.grid()->setCurrentCell(1, 1);
        QVERIFY(window.grid()->indexWidget(window.grid()->currentIndex()) != nullptr);
        window.grid()->setCurrentCell(2, 0);
        QVERIFY(window.grid()->indexWidget(window.grid()->currentIndex()) == nullptr);
        window.grid()->setCurrentCell(2, 1);
        QVERIFY(window.grid()->indexWidget(window.grid()->currentIndex()) != nullptr);
    }

    void missingInputsAreAskedFor() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        // With the location empty, one box asks for all the inputs and no search starts.
        child<QLineEdit>(window, "LocationEdit")->clear();
        click(window, "FindButton");
        QCOMPARE(messages.shown().size(), std::size_t{1});
        QCOMPARE(messages.shown()[0].text,
                 std::string("Please Select a Package Type, Location to Start, and a profile."));
        QVERIFY(!window.searching());
        QVERIFY(!window.searchRunning());

        // A folder that does not exist is said so, instead of "No Files Found...".
        typeLocation(window, home / "no such folder");
        // The missing-folder box replaces the empty result; the results page stays hidden.
        click(window, "FindButton");
        QCOMPARE(messages.shown().back().text,
                 "The folder " + (home / "no such folder").string() + " does not exist.");
        QVERIFY(!window.searchRunning());
        QVERIFY(!foundTabShown(window));
    }

    // "~" stands for the home folder, as in a shell.
    void tildeMeansHome() {
        vel::test::TempDir home;
        seed(home);
        vel::test::TempDir tree;
        tree.write("p.xmlp", package("x"));
        const QByteArray realHome = qgetenv("HOME");
        // HOME points at the tree, so "~/" leads there. The scope guard puts the real value back
        // even when a check fails and returns early.
        qputenv("HOME", QByteArray::fromStdString(tree.path().string()));
        const auto restore = qScopeGuard([&] { qputenv("HOME", realHome); });
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        child<QLineEdit>(window, "LocationEdit")->setText("~/");
        click(window, "FindButton");
        QTRY_VERIFY(foundTabShown(window));
        // Exactly one result, p.xmlp, found under the folder "~" led to, and no box.
        QCOMPARE(window.results().size(), std::size_t{1});
        QVERIFY(messages.shown().empty());
    }

    void stopEndsTheSearchWithoutResults() {
        vel::test::TempDir home;
        seed(home);
        vel::test::TempDir tree;
        // 300 packages keep the search busy long enough for Stop to come while it is still going.
        for (int i = 0; i < 300; ++i) {
            tree.write("p" + std::to_string(i) + ".xmlp", package("hit"));
        }
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        typeLocation(window, tree.path());
        typeValue(window, 1, "hit");
        click(window, "FindButton");
        // searching() becomes true as soon as Find is clicked; Find stays off until the search
        // stops.
        QVERIFY(window.searching());
        QVERIFY(!child<QPushButton>(window, "FindButton")->isEnabled());
        click(window, "StopButton");
        QVERIFY(!window.searching());
        QVERIFY(child<QPushButton>(window, "FindButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "StopButton")->isEnabled());
        QTRY_VERIFY(!window.searchRunning());
        QVERIFY(!foundTabShown(window));
        // A stopped search leaves no results and keeps the results page hidden.
        QVERIFY(window.results().empty());
    }

    void newSearchClearsValuesAndTheFileType() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        typeValue(window, 1, "kept?");
        // The scripted reply to the confirmation: Cancel leaves the typed value in place.
        messages.answer(MessageAnswer::Cancel);
        click(window, "newSrchButton");
        QCOMPARE(window.grid()->table().cell(1, 1), std::string("kept?"));
        messages.answer(MessageAnswer::Ok);
        // Ok clears every value but keeps the names and the chosen profile, and empties the file
        // type.
        click(window, "newSrchButton");
        QCOMPARE(messages.shown().back().text, std::string("This will clear your current search."));
        QCOMPARE(window.grid()->table().cell(1, 1), std::string());
        // table().cell takes column then row, the reverse of grid()->item(row, column): cell(0,1)
        // is the name cell holding Title.
        QCOMPARE(window.grid()->table().cell(0, 1), std::string("Title"));
        QCOMPARE(child<QComboBox>(window, "ProfilesComboBox")->currentText(), QString("default"));
        QVERIFY(child<QComboBox>(window, "FileTypeCombo")->currentText().isEmpty());
        // With the file type empty, Find asks for the inputs again instead of searching.
        click(window, "FindButton");
        QCOMPARE(messages.shown().back().text,
                 std::string("Please Select a Package Type, Location to Start, and a profile."));
    }

    void profilesLoadAndSaveThroughTheWindow() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        auto* profiles = child<QComboBox>(window, "ProfilesComboBox");
        messages.answer(MessageAnswer::No);  // the error box has Yes and No; either goes on
        profiles->setCurrentIndex(profiles->findText("a"));
        QCOMPARE(messages.shown().size(), std::size_t{1});
        QVERIFY(QString::fromStdString(messages.shown()[0].text)
                    .startsWith("Error Loading Search Profile.\nCannot open file "));
        // The failed load still leaves "a" as the current profile.
        QCOMPARE(window.currentProfile(), std::string("a"));

        profiles->setCurrentIndex(profiles->findText("default"));
        typeValue(window, 2, "Smith");
        // Yes to the save question writes the grid back to default.vlpf.
        messages.answer(MessageAnswer::Yes);
        click(window, "DefProfButton");
        QCOMPARE(messages.shown().back().text,
                 std::string("Do you want to save the Current Profile?"));
        const std::string saved = vel::test::readFile(home / "searchprofiles/default.vlpf");
        // "Smith" was typed in row 2, column 1, and is saved column first: "1,2,Smith".
        QVERIFY(saved.find("1,2,Smith\r\n") != std::string::npos);
    }

    void settingsOffWritesOnlyThatFlagAndIsHonouredAtStart() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        // With savesettings at 1, the stored values are used when the window starts.
        settings.writeInt("savesettings", 1);
        settings.writeInt("saveprofile", 0);
        settings.writeString("defaultsearchprofile", "gone");
        settings.writeString("startdir", "/stored/place");
        settings.writeInt("recursedirs", 0);
        settings.writeInt("exactmatch", 1);
        vel::test::ScriptedMessages messages;
        {
            TmetaSrchForm window(home.path(), &settings, &messages);
            QCOMPARE(child<QLineEdit>(window, "LocationEdit")->text(), QString("/stored/place"));
            QVERIFY(!child<QCheckBox>(window, "SubfoldersCheck")->isChecked());
            QVERIFY(child<QCheckBox>(window, "ExactCheck")->isChecked());
            // The stored profile's file is gone: "default" stands in.
            QCOMPARE(window.currentProfile(), std::string("default"));
            // The menu item turns saving off; on close only the flag is then written, so the typed
            // "/typed" is dropped and the stored folder stays.
            triggerMenu(window, "Save Settings on close");
            child<QLineEdit>(window, "LocationEdit")->setText("/typed");
            window.close();
        }
        QCOMPARE(settings.readInt("savesettings"), std::optional<int>(0));
        QCOMPARE(settings.readString("startdir"), std::optional<std::string>("/stored/place"));
        {
            // With the flag at 0 the stored values are ignored at start, and the defaults return.
            TmetaSrchForm window(home.path(), &settings, &messages);
            QCOMPARE(child<QLineEdit>(window, "LocationEdit")->text(),
                     QDir::toNativeSeparators(QDir::homePath()));
            QVERIFY(child<QCheckBox>(window, "SubfoldersCheck")->isChecked());
        }
    }

    void helpAndAbout() {
        vel::test::TempDir home;
        seed(home);
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        QList<int> topics;
        // The viewer hook records topic numbers instead of opening help.
        window.setHelpViewer([&](int topic) { topics << topic; });
        click(window, "HelpButton");
        triggerMenu(window, "&Contents");
        // The Help button and the Contents menu ask for the same topic.
        QCOMPARE(topics, (QList<int>{56355, 56355}));
        // F1 anywhere in the window shows the window's own topic.
        window.show();
        window.activateWindow();
        // The window is made active before F1 is sent, so the key reaches it as it would in use.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(child<QLineEdit>(window, "LocationEdit"), Qt::Key_F1);
        QCOMPARE(topics.size(), 3);
        QCOMPARE(topics.back(), 7999);
        triggerMenu(window, "About");
        QCOMPARE(messages.shown().back().text,
                 std::string("VM Find Package\nVersion ") + vel::kVersion);
        QString chosenStart;
        // The chooser is handed the current location as its start, and its answer replaces the
        // location text.
        window.setFolderChooser([&](const QString& start) -> std::optional<QString> {
            chosenStart = start;
            return QString("/picked");
        });
        QTest::mouseClick(child<QWidget>(window, "getdir"), Qt::LeftButton);
        QCOMPARE(chosenStart, QDir::toNativeSeparators(QDir::homePath()));
        QCOMPARE(child<QLineEdit>(window, "LocationEdit")->text(), QString("/picked"));
    }
    // A profile that failed to load is left as it is: not on close, not by Save Profile; the
    // box says what is wrong with it.
    void aProfileThatCouldNotBeReadIsLeftAsItIs() {
        vel::test::TempDir home;
        seed(home);
        const std::string broken = "not a profile\r\n";
        // A profile file the window cannot read; it is also the stored default, so it is loaded at
        // start.
        home.write("searchprofiles/broken.vlpf", broken);
        vel::platform::MemorySettings settings;
        settings.writeInt("savesettings", 1);
        // Saving the profile on close is on, yet the unreadable file must not be overwritten.
        settings.writeInt("saveprofile", 1);
        settings.writeString("defaultsearchprofile", "broken");
        vel::test::ScriptedMessages messages;
        {
            TmetaSrchForm window(home.path(), &settings, &messages);
            QCOMPARE(window.currentProfile(), std::string("broken"));
            QCOMPARE(messages.shown().size(), std::size_t{1});
            const QString said = QString::fromStdString(messages.shown()[0].text);
            QVERIFY2(said.contains("corrupt file") && said.contains("broken.vlpf") &&
                         said.contains("is left as it is"),
                     qPrintable(said));
            window.close();
        }
        // Byte for byte as written, after the window was closed.
        QCOMPARE(vel::test::readFile(home / "searchprofiles/broken.vlpf"), broken);

        // Chosen from the list later: the same, and Save Profile refuses it too.
        settings.writeString("defaultsearchprofile", "default");
        TmetaSrchForm window(home.path(), &settings, &messages);
        auto* profiles = child<QComboBox>(window, "ProfilesComboBox");
        messages.answer(MessageAnswer::No);  // the error box has Yes and No; either goes on
        profiles->setCurrentIndex(profiles->findText("broken"));
        QVERIFY(messages.shown().back().text.rfind("Error Loading Search Profile.\n", 0) == 0);
        // Save Profile refuses the broken profile with a box using the same wording.
        click(window, "DefProfButton");
        QVERIFY(messages.shown().back().text.find("is left as it is") != std::string::npos);
        window.close();
        QCOMPARE(vel::test::readFile(home / "searchprofiles/broken.vlpf"), broken);
    }

    // Open Package reports an opener that found no program, as its exit status tells.
    void openPackageSaysWhenTheDesktopHasNoProgram() {
        vel::test::TempDir home;
        seed(home);
        vel::test::TempDir tree;
        tree.write("annual.xmlp", package("Annual Report"));
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        // The "false" command starts and exits with a failing status; the window reports that
        // after the fact, so the box count is polled.
        window.setOpenCommand("false");  // an opener that starts and then fails
        typeLocation(window, tree.path());
        typeValue(window, 1, "annual");
        click(window, "FindButton");
        QTRY_VERIFY(foundTabShown(window));
        auto* view = child<QTreeWidget>(window, "ResultsView");
        view->setCurrentItem(view->topLevelItem(0));
        const std::size_t before = messages.shown().size();
        click(window, "BtnBlankButton");
        QTRY_COMPARE(messages.shown().size(), before + 1);
        QVERIFY(messages.shown().back().text.rfind("Cannot open " + (tree / "annual.xmlp").string(),
                                                   0) == 0);
    }

    // Every menu command and button with a damaged program folder: none ends the program.
    void noCommandEndsTheProgram() {
        vel::test::TempDir home;
        // Neither bytes the window can read as a profile nor a folder where tips or help are
        // looked for.
        home.write("searchprofiles/default.vlpf", "\xff\xfe garbage");
        home.write("velfind.hlp", "a file where a folder belongs");
        vel::platform::MemorySettings settings;
        vel::test::ScriptedMessages messages;
        TmetaSrchForm window(home.path(), &settings, &messages);
        // The chooser picks nothing, the opener fails and every box is answered Ok, so no command
        // blocks the loop.
        window.setFolderChooser([](const QString&) { return std::nullopt; });
        window.setOpenCommand("false");
        window.show();
        typeLocation(window, home.path());
        messages.answerEvery(MessageAnswer::Ok);
        QStringList walked;
        for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
            // Leaf actions only: submenu entries and separators have nothing to trigger.
            if (!action->menu() && !action->isSeparator() && action->isEnabled()) {
                walked << action->text();
                action->trigger();
            }
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            // Unnamed buttons are skipped, so walked lists only the window's named controls.
            if (button->isEnabled() && button->isVisible() && !button->objectName().isEmpty()) {
                walked << button->objectName();
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        // Runs work queued by the clicks, such as a search or a failed open, before the window
        // closes.
        QCoreApplication::processEvents();
        // Proves the loops reached both the Find button and the Contents menu item.
        QVERIFY2(walked.contains("FindButton") && walked.contains("&Contents"),
                 qPrintable(walked.join(' ')));
        window.close();
        // The damaged profile is left exactly as it was.
        QCOMPARE(vel::test::readFile(home / "searchprofiles/default.vlpf"),
                 std::string("\xff\xfe garbage"));
    }
};

QTEST_MAIN(VelfindWindowTest)
#include "velfind_window_test.moc"
