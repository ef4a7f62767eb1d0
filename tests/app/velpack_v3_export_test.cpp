// File > Export > VERS V3 Object: the dialog's fields reach the core, and the object is written.
#include <zip.h>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "app/velpack/main_window.h"
#include "support/throwaway_key.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using vel::test::ModalDriver;
using vel::test::VelpackFixture;

namespace {

// Reads one named entry of a zip archive into a string so the test can compare it. When the
// archive cannot be opened the result is "(no zip)", and when the entry is missing it is "(no
// entry)". Either way a failed lookup shows up as readable text in the comparison.
std::string entryOf(const fs::path& zipFile, const std::string& name) {
    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return "(no zip)";
    }
    std::string data;
    zip_stat_t st;
    // zip_stat looks the entry up by its full name. Its size field is the uncompressed size, so
    // the buffer is sized before zip_fread fills it.
    if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
        data.resize(static_cast<std::size_t>(st.size));
        zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
        zip_fread(file, data.data(), data.size());
        zip_fclose(file);
    } else {
        data = "(no entry)";
    }
    // The archive is closed on both paths, whether or not the entry was found.
    zip_close(archive);
    return data;
}

// A built package of one plain file, "ABC", whose metadata lacks a Creator.
const char* const kPackage =
    "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>"
    "<meta name=\"title\" content=\"Minutes\"/><meta name=\"date\" content=\"2026-03-31\"/>"
    "</PackageMetadata>\r\n<DocumentEncoding>\r\n<DocumentMetadata>"
    "</DocumentMetadata>\r\n<EncodingMetadata>\r\n<FileIdentifier>/docs/a.txt"
    "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>QUJD\r\n"
    "</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>";

// Fills in a named line edit of the dialog. Inside this helper, QVERIFY2 returns only from the
// helper. A missing field therefore marks the test failed, but the calling lambda goes on.
void type(QWidget* dialog, const char* field, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(field);
    QVERIFY2(edit != nullptr, field);
    edit->setText(text);
}

}  // namespace

class VelpackV3ExportTest : public QObject {
    Q_OBJECT

  private slots:
    // The whole export path: a signing key written on disk, a package opened, the modal export
    // dialog filled in by the driver, and then the written archive inspected.
    void exportWritesTheObjectTheDialogDescribes() {
        VelpackFixture f(VEL_SOURCE_DATA_DIR);
        f.start();
        // The key file's password is "key pw", which is what keyPassword1 is given in the dialog
        // below.
        vel::test::writeThrowawayKey(f.dir / "signer.p12", "key pw", "Signer", 1024);
        // With no document open, the export command is off.
        QVERIFY(!f.window->findChild<QAction*>("ExportVeo3")->isEnabled());
        f.open(kPackage, "minutes.xmlp");
        // updateActions is called so that the command's enabled state follows the opened document
        // before it is triggered.
        f.window->updateActions();
        const fs::path target = f.dir / "out.veo.zip";
        {
            // The driver's callback runs on the dialog that the trigger opens. The braces end the
            // driver's life right after that one trigger.
            ModalDriver driver([&](QWidget* dialog) {
                // The package's own name is offered, and the missing Creator asked for.
                QCOMPARE(dialog->findChild<QLineEdit*>("target")->text(),
                         QString::fromStdString((f.dir / "minutes.veo.zip").string()));
                QVERIFY(dialog->findChild<QLineEdit*>("packagePassword") == nullptr);
                // The offered target is replaced, so the object goes to out.veo.zip rather than to
                // the package's own name.
                type(dialog, "target", QString::fromStdString(target.string()));
                type(dialog, "key1", QString::fromStdString((f.dir / "signer.p12").string()));
                type(dialog, "keyPassword1", "key pw");
                type(dialog, "metaCreator", "Records Office");
                dialog->findChild<QPushButton*>("export")->click();
            });
            f.trigger("ExportVeo3");
        }
        // If nothing was written, the processing log text is printed as the failure message.
        QVERIFY2(fs::exists(target), qPrintable(f.window->processingLog()->toPlainText()));
        // Entries sit under a folder named after the target without ".zip", so out.veo.zip holds
        // out.veo/. The content file carries the package's decoded bytes.
        QCOMPARE(entryOf(target, "out.veo/content/a.txt"), std::string("ABC"));
        QVERIFY(entryOf(target, "out.veo/VEOContent.xml")
                    .find("<dcterms:creator>Records Office</dcterms:creator>") !=
                std::string::npos);
        QVERIFY(f.window->processingLog()->toPlainText().contains("VERS V3 object written: "));
    }

    // A wrong key password is an error box, and nothing is written.
    void aWrongKeyPasswordIsShown() {
        VelpackFixture f(VEL_SOURCE_DATA_DIR);
        f.start();
        vel::test::writeThrowawayKey(f.dir / "signer.p12", "key pw", "Signer", 1024);
        f.open(kPackage, "minutes.xmlp");
        f.window->updateActions();
        {
            ModalDriver driver([&](QWidget* dialog) {
                // No target is typed, so the offered minutes.veo.zip stays the target; the last
                // check confirms that nothing was written there.
                type(dialog, "key1", QString::fromStdString((f.dir / "signer.p12").string()));
                type(dialog, "keyPassword1", "wrong");
                type(dialog, "metaCreator", "Records Office");
                dialog->findChild<QPushButton*>("export")->click();
            });
            f.trigger("ExportVeo3");
        }
        // lastMessage is the text of the error box that the wrong password brought up. It is also
        // printed when the check fails.
        QVERIFY2(
            f.lastMessage().find("The password does not open the key file") != std::string::npos,
            f.lastMessage().c_str());
        QVERIFY(!fs::exists(f.dir / "minutes.veo.zip"));
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(VelpackV3ExportTest)
#include "velpack_v3_export_test.moc"
