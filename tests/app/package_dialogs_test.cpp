/*
 * Drives the packaging program's password, build-options and extract-options dialogs directly and
 * checks that what the user does in them lands in the models the dialogs were given. Each message
 * box these dialogs raise is modal and blocks the call that opened it, so any check expecting a
 * box first creates a BoxCloser. The closer's zero-delay timer fires inside the box's own event
 * loop, records the text and accepts the box, which lets the blocking call return. A hand-written
 * main builds the QApplication before the test object, since every dialog here is a widget.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "app/velpack/package_dialogs.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::app {

// Closes the next message box when it shows and keeps its text; stops looking when it goes.
class BoxCloser {
  public:
    // The state is shared with the timer callbacks so they can outlive the closer. Polling starts
    // in the constructor, before the call that opens the box, because that call does not return
    // until the box is gone.
    BoxCloser() : state_(std::make_shared<State>()) { poll(state_); }
    // Setting done makes any callback still queued return without rescheduling, so it cannot close
    // a later box meant for another check.
    ~BoxCloser() { state_->done = true; }
    // Stays empty if no box was seen while the closer lived.
    QString text() const { return state_->text; }

  private:
    struct State {
        QString text;
        bool done = false;
    };
    // Reschedules itself with a zero-delay single shot on every event-loop pass until a
    // QMessageBox is the active modal widget or done is set. Each lambda holds a copy of the
    // shared_ptr, which keeps State alive.
    static void poll(std::shared_ptr<State> state) {
        QTimer::singleShot(0, [state] {
            if (state->done) {
                return;
            }
            // When the active modal widget is null or some other dialog, qobject_cast yields null
            // and polling goes on.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                state->text = box->text();
                state->done = true;
                // accept() ends the box's exec loop, so the dialog's code that showed it carries
                // on.
                box->accept();
                return;
            }
            poll(state);
        });
    }
    std::shared_ptr<State> state_;
};

// The match is on the exact text, mnemonic ampersand included. Returns the first match in
// findChildren order, or null when no button matches.
QPushButton* buttonCalled(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

class PackageDialogsTest : public QObject {
    Q_OBJECT
  private slots:
    void passwordFields() {
        // The confirm field comes up holding the given initial text; the third argument, true
        // below, hides the confirm field.
        PasswordWindow dialog(nullptr, "secret", false, {});
        QCOMPARE(dialog.enterField()->maxLength(), 14);
        QCOMPARE(dialog.confirmField()->text(), QStringLiteral("secret"));
        QCOMPARE(dialog.enterField()->echoMode(), QLineEdit::Password);
        dialog.maskBox()->setChecked(false);
        QCOMPARE(dialog.confirmField()->echoMode(), QLineEdit::Normal);

        dialog.confirmField()->setText(QStringLiteral("other"));
        BoxCloser closer;
        // A mismatch shows a box, clears the confirm field and leaves the result Rejected instead
        // of closing.
        dialog.accept();
        QCOMPARE(closer.text(),
                 QStringLiteral("Password not confirmed, please enter password again."));
        QVERIFY(dialog.confirmField()->text().isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // With the confirm field hidden nothing is compared, so accept succeeds with whatever was
        // entered.
        PasswordWindow extraction(nullptr, {}, true, {});
        QVERIFY(extraction.confirmField()->isHidden());
        extraction.enterField()->setText(QStringLiteral("only"));
        extraction.accept();
        QCOMPARE(extraction.result(), int(QDialog::Accepted));
        QCOMPARE(extraction.password(), std::string("only"));
    }

    void buildOptionsReachTheModel() {
        test::TempDir dir;
        const fs::path present = dir.write("a.txt", "a");
        packaging::BuildOptionsModel model;
        model.packageFileName = (dir / "p.xmlp").string();
        // The first row names an existing file, the second a file that was never written; the
        // double-click checks below rely on that difference.
        model.rows.push_back({present.string(), present.string(), "", "", "K0"});
        model.rows.push_back({(dir / "gone.doc").string(), "gone.doc|x", "K1=x", "", "K1"});
        BuildOptionsWindow window(nullptr, model, {});
        QTreeWidget* rows = window.rows();
        QCOMPARE(rows->topLevelItemCount(), 2);

        // The check box and the Compress None button write into the model at once, not only when
        // the dialog is accepted.
        window.refreshBox()->setChecked(false);
        QVERIFY(!model.refresh);
        buttonCalled(&window, QStringLiteral("Compress &None"))->click();
        QVERIFY(!model.rows[0].compress);
        QCOMPARE(rows->topLevelItem(0)->checkState(0), Qt::Unchecked);

        // Double-click on the cut row is refused with the box; on the other it marks "TRUE".
        {
            BoxCloser closer;
            // Emitting the signal runs the dialog's handler without synthesising mouse events. The
            // block ends the closer before the next step, so it cannot catch a later box.
            emit rows->itemDoubleClicked(rows->topLevelItem(1), 0);
            QCOMPARE(closer.text(), QString::fromUtf8(packaging::kNotAvailableUnlessRefresh));
        }
        emit rows->itemDoubleClicked(rows->topLevelItem(0), 0);
        QCOMPARE(rows->topLevelItem(0)->text(1), QStringLiteral("TRUE"));
        QVERIFY(model.rows[0].compress);

        // Without a password "&Build" refuses and the dialog stays open.
        {
            // The model has no password yet, so Build raises the encryption box and the dialog
            // stays open.
            BoxCloser closer;
            window.buildButton()->click();
            QVERIFY(closer.text().startsWith("You have selected to encrypt"));
            QCOMPARE(window.result(), int(QDialog::Rejected));
        }
        // The hook replaces the real prompt; its answer goes into model.password and changes the
        // tree's header text.
        window.askPassword = [](const std::string&) { return std::optional<std::string>("pw"); };
        buttonCalled(&window, QStringLiteral("&Password..."))->click();
        QCOMPARE(model.password, std::string("pw"));
        QCOMPARE(
            rows->headerItem()->text(0),
            QStringLiteral("Selected files will be compressed (password protection enabled) "));
        // The chooser returns a path with no extension; the field shows it with ".xmlp" added. The
        // first tool button is taken to be the browse button.
        window.chooseFile = [&](const fs::path&) { return std::optional<fs::path>(dir / "other"); };
        window.findChildren<QToolButton*>().first()->click();
        QCOMPARE(window.fileNameField()->text(),
                 QString::fromStdString((dir / "other.xmlp").string()));
        // With a password set, Build accepts and copies the field into packageFileName.
        window.buildButton()->click();
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(model.packageFileName, (dir / "other.xmlp").string());
    }

    void extractOptionsReachTheModel() {
        test::TempDir dir;
        packaging::ExtractOptionsModel model;
        model.rows = {"C:\\a.txt", "C:\\docs\\b.txt"};
        // Select None below clears every check from selectAll, so only row 1 ends up checked.
        model.selectAll();
        model.folder = (dir / "dest").string();
        ExtractOptionsWindow window(nullptr, model, dir / "prog", {});
        buttonCalled(&window, QStringLiteral("Select &None"))->click();
        window.rows()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        window.openBox()->setChecked(true);
        window.saveBox()->setChecked(true);
        window.accept();
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(model.checked, (std::vector<bool>{false, true}));
        QVERIFY(model.openOnExtract);
        QVERIFY(model.saveAsDefault);
        // The destination folder did not exist before; accepting creates it.
        QVERIFY(fs::is_directory(dir / "dest"));
    }
};

}  // namespace vel::app

// The QApplication must exist before the test object and its dialogs are built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vel::app::PackageDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "package_dialogs_test.moc"
