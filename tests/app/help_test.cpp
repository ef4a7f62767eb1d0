// Every help context the windows name has its page, the pages' links lead somewhere, and the
// help window lists the topics and follows the links; the Help buttons that had no topic open one.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/velpack/batch_window.h"
#include "app/velpack/new_document_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"

namespace fs = std::filesystem;
namespace help = vel::app::help;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString dataFolder() {
    return QString(VEL_SOURCE_DIR) + "/data";
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

  private slots:
    // Each context has a page of its own, titled, in its program's help folder.
    void everyContextHasItsPage() {
        for (const help::Topic& topic : help::kTopics) {
            const QString page =
                dataFolder() + "/" + topic.book + "/" + QString::number(topic.context) + ".html";
            const QString text = readText(page);
            QVERIFY2(!text.isEmpty(), qPrintable("no help page " + page));
            QVERIFY2(text.contains(QRegularExpression("<title>[^<]+</title>")), qPrintable(page));
            QVERIFY2(text.contains("<h2>"), qPrintable(page));
        }
    }

    // The table is the one place: every constant of the header is in it, and no window source
    // names a context number of its own.
    void windowsNameContextsOnlyThroughTheTable() {
        const QString header = readText(QString(VEL_SOURCE_DIR) + "/src/app/common/help_topics.h");
        QVERIFY(!header.isEmpty());
        QSet<int> listed;
        for (const help::Topic& topic : help::kTopics) {
            listed.insert(topic.context);
        }
        static const QRegularExpression constant("constexpr int (\\w+) = (\\d+);");
        int constants = 0;
        for (auto match = constant.globalMatch(header); match.hasNext(); ++constants) {
            const QRegularExpressionMatch found = match.next();
            QVERIFY2(listed.contains(found.captured(2).toInt()), qPrintable(found.captured(1)));
        }
        QCOMPARE(constants, listed.size());

        static const QRegularExpression literal(
            "(showHelp\\w*\\s*\\([^;]*?,\\s*\\d+\\s*\\))|(Q_ARG\\(int,\\s*\\d+\\))");
        QDirIterator sources(QString(VEL_SOURCE_DIR) + "/src/app", {"*.cpp", "*.h"}, QDir::Files,
                             QDirIterator::Subdirectories);
        int scanned = 0;
        while (sources.hasNext()) {
            const QString path = sources.next();
            ++scanned;
            const QRegularExpressionMatch found = literal.match(readText(path));
            QVERIFY2(!found.hasMatch(), qPrintable(path + ": " + found.captured(0)));
        }
        QVERIFY(scanned > 10);
    }

    // A link between pages names a page of the same folder.
    void linksBetweenPagesResolve() {
        static const QRegularExpression link("href=\"([^\":#]+\\.html)");
        for (const char* book : {help::kVelpackBook, help::kVelfindBook, help::kVelmapBook}) {
            const QString folder = dataFolder() + "/" + book;
            QDirIterator pages(folder, {"*.html"}, QDir::Files);
            while (pages.hasNext()) {
                const QString page = pages.next();
                for (auto match = link.globalMatch(readText(page)); match.hasNext();) {
                    const QString target = match.next().captured(1);
                    QVERIFY2(QFile::exists(folder + "/" + target),
                             qPrintable(page + " links to " + target));
                }
            }
        }
    }

    // The window lists the folder's topics, contents page first, shows the asked one, follows
    // a link and a choice in the list, and a second request reuses the window.
    void helpWindowListsTopicsAndFollowsLinks() {
        QWidget owner;
        const fs::path folder = fs::path(VEL_SOURCE_DIR) / "data" / help::kVelpackBook;
        vel::app::showHelpTopic(&owner, folder, help::kBuildPackage);
        auto* window = owner.findChild<QDialog*>("HelpWindow");
        QVERIFY(window != nullptr);
        auto* contents = window->findChild<QListWidget*>("HelpContents");
        auto* browser = window->findChild<QTextBrowser*>("HelpText");
        QVERIFY(contents && browser);
        QCOMPARE(contents->count(),
                 int(QDir(QString::fromStdString(folder.string())).entryList({"*.html"}).size()));
        QVERIFY(contents->item(0)->text().contains("package editor"));
        QVERIFY(browser->toPlainText().startsWith("Build Package"));
        QVERIFY(contents->currentItem()->text().startsWith("Build Package"));

        browser->setSource(QUrl("5559.html"));
        QVERIFY(browser->toPlainText().startsWith("Password"));
        QCOMPARE(contents->currentItem()->text(), QString("Password"));
        browser->backward();
        QVERIFY(browser->toPlainText().startsWith("Build Package"));

        const QList<QListWidgetItem*> batch =
            contents->findItems("Batch Package Build", Qt::MatchExactly);
        QCOMPARE(batch.size(), 1);
        contents->setCurrentItem(batch.front());
        QVERIFY(browser->toPlainText().startsWith("Batch Package Build"));

        vel::app::showHelpTopic(&owner, folder, 123456);
        QCOMPARE(owner.findChildren<QDialog*>("HelpWindow").size(), 1);
        QVERIFY(browser->toPlainText().startsWith("No help topic 123456"));
    }

    // The batch window's and the New dialogs' Help buttons work.
    void helpButtonsThatWereIdleNowShowHelp() {
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        int shown = 0;
        vel::app::TBatchForm batch(
            nullptr, false, false, messages, [] { return std::vector<fs::path>{}; },
            [](const std::string&) { return std::optional<std::string>(); });
        batch.showHelp = [&shown] { ++shown; };
        auto* batchHelp = batch.findChild<QPushButton*>("btnHelp");
        QVERIFY(batchHelp && batchHelp->isEnabled());
        QTest::mouseClick(batchHelp, Qt::LeftButton);
        QCOMPARE(shown, 1);
        for (bool veo : {false, true}) {
            vel::app::TNewDocumentDialog dialog(nullptr, veo, messages, files, "t.xmlt");
            dialog.showHelp = [&shown] { ++shown; };
            auto* help = dialog.findChild<QPushButton*>("HelpButton");
            QVERIFY(help && help->isEnabled());
            QTest::mouseClick(help, Qt::LeftButton);
        }
        QCOMPARE(shown, 3);
    }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
