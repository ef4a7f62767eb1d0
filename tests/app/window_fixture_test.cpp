// The window tests' own harness: a check that fails inside a modal dialog ends the dialog at
// once and fails the test, and a script of messages that does not fit the command fails it.
// The cases that must fail run first with their report written aside; the checks look at what
// became of them.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/scripted_messages.h"
#include "window_fixture.h"

using vel::platform::MessageAnswer;
using vel::platform::MessageButtons;
using vel::platform::MessageKind;
using vel::test::whenModal;

namespace {

// What became of the failing cases.
struct Record {
    // Starts at -1 until main stores the count of failed functions that qExec returns for
    // FailingCases.
    int failures = -1;
    // The text report of the FailingCases run, read back from its file, in which each expected
    // failure message is looked for.
    QString log;
    bool execReturned = false;
    int result = -1;
    bool ran = false;
    bool failed = false;
    bool leftOpen = false;
    // Set only if the second exec() returned, which shows that after a failed check the driver
    // keeps closing later dialogs instead of leaving the test waiting.
    bool nextDialogClosed = false;
    std::vector<std::string> questionFaults;
};
// The one Record is shared by both test objects: FailingCases fills it in and WindowFixtureTest
// only reads it, so main must run them in that order.
Record record;

class FailingCases : public QObject {
    Q_OBJECT

  private slots:
    // QVERIFY2 returns only from the driving lambda, so poll finds the dialog still visible,
    // rejects it and, since the test has failed, restarts its timer.
    void aCheckFailsInsideADialog() {
        QDialog dialog;
        const auto driven =
            whenModal([](QWidget*) { QVERIFY2(false, "the check inside the dialog"); });
        record.result = dialog.exec();
        record.execReturned = true;
        record.ran = driven->ran();
        record.failed = driven->failed();
        record.leftOpen = driven->leftOpen();
        // What the command goes on to show after the failure is closed too.
        QDialog next;
        // The restarted driver rejects this dialog too; without that, exec() would never return.
        next.exec();
        record.nextDialogClosed = true;
    }
    // No dialog is shown, so the driver's destructor at the end of this scope reports the failure.
    void aDialogThatNeverComesUp() {
        const auto driven = whenModal([](QWidget*) {});
    }
    void aQuestionWithoutAnAnswer() {
        vel::test::ScriptedMessages messages;
        messages.show(MessageKind::Confirmation, "Go on?", MessageButtons::YesNo);
        // Faults are copied out while the object still lives; exactly one is expected.
        record.questionFaults = messages.faults();
    }
    void anAnswerNeverAskedFor() {
        vel::test::ScriptedMessages messages;
        // The answer is never consumed, which must give the fault about scripted answers never
        // asked for.
        messages.answer(MessageAnswer::Yes);
    }
};

class WindowFixtureTest : public QObject {
    Q_OBJECT

  private slots:
    void eachFailingCaseFails() {
        // Each of the four FailingCases functions fails once, so qExec returns 4.
        QCOMPARE(record.failures, 4);
        for (const char* failure :
             {"the check inside the dialog", "no modal dialog came up to be driven",
              "no answer scripted for the question \"Go on?\"",
              "1 scripted answer(s) never asked for"}) {
            QVERIFY2(record.log.contains(failure), failure);
        }
    }
    void aFailedCheckClosesTheDialogAtOnce() {
        QVERIFY(record.execReturned);
        QCOMPARE(record.result, int(QDialog::Rejected));
        QVERIFY(record.ran);
        QVERIFY(record.failed);
        QVERIFY(record.leftOpen);
        QVERIFY(record.nextDialogClosed);
        QCOMPARE(record.questionFaults.size(), std::size_t{1});
    }
    void aDriverThatEndsTheDialogLeavesNoFault() {
        QDialog dialog;
        const auto driven =
            whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(driven->ran());
        QVERIFY(!driven->failed());
        QVERIFY(!driven->leftOpen());
    }
    void aDialogLeftOpenIsRejected() {
        QDialog dialog;
        const auto driven = whenModal([](QWidget*) {});
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(driven->leftOpen());
        QVERIFY(!driven->failed());
    }
    void aWindowLeftOnTopOfTheDialogIsClosedFirst() {
        QDialog dialog;
        QDialog* above = nullptr;
        // open() shows the inner dialog modally without blocking, so the lambda returns with it
        // above the driven dialog; poll closes it first, then rejects the outer one.
        const auto driven = whenModal([&](QWidget* modal) {
            above = new QDialog(modal);
            above->open();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(above && !above->isVisible());
    }
    void answeredQuestionsLeaveNoFault() {
        vel::test::ScriptedMessages messages;
        messages.answer(MessageAnswer::No);
        QCOMPARE(messages.show(MessageKind::Confirmation, "Go on?", MessageButtons::YesNo),
                 MessageAnswer::No);
        messages.show(MessageKind::Information, "Done.", MessageButtons::Ok);
        messages.verify();
        QVERIFY(messages.faults().empty());
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString log = dir.filePath("failing.txt");
    FailingCases failing;
    // The "-o file,txt" argument writes this run's report as plain text to the file, so its
    // expected failures are kept out of this program's own output.
    record.failures = QTest::qExec(&failing, QStringList{argv[0], "-o", log + ",txt"});
    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) {
        record.log = QString::fromUtf8(file.readAll());
    }
    WindowFixtureTest test;
    // Only this second run decides the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "window_fixture_test.moc"
