#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdlib>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The desktop's MIME database as it is after the package is installed: the system's base types
// and ours, compiled by the same tool the system's trigger runs. Qt reads the database once per
// process, so one test builds it and asks every question.
TEST(InstalledMimeTypes, PackagesAndTemplatesAreKnownByNameAndPackagesByTheirRoot) {
    vel::test::TempDir share;
    vel::test::TempDir files;
    const fs::path packages = share.path() / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file(VEL_SYSTEM_MIME_XML, packages / "freedesktop.org.xml");
    fs::copy_file(VEL_MIME_XML, packages / "velmora.xml");
    const QString dir = QString::fromStdString(share.path().string());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dir);
    environment.insert("XDG_DATA_DIRS", dir);
    environment.insert("PKGSYSTEM_ENABLE_FSYNC", "0");
    QProcess update;
    update.setProcessEnvironment(environment);
    update.start("update-mime-database", {dir + "/mime"});
    ASSERT_TRUE(update.waitForFinished(120000));
    const QByteArray complaints = update.readAllStandardError() + update.readAllStandardOutput();
    ASSERT_EQ(update.exitCode(), 0) << complaints.toStdString();
    // A fault in our file is only reported: the tool still succeeds.
    ASSERT_TRUE(complaints.trimmed().isEmpty()) << complaints.toStdString();
    setenv("XDG_DATA_HOME", share.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", share.path().c_str(), 1);

    const std::string head = "<?xml version=\"1.0\" ?>\r\n";
    struct Case {
        const char* name;
        std::string content;
        const char* type;
    } cases[] = {
        {"minutes.xmlp", "", "application/x-velmora-package"},
        {"blank.xmlt", head + "<velmoraPackage/>", "application/x-velmora-template"},
        {"saved without extension", head + "<velmoraPackage>\r\n<PackageMetadata>",
         "application/x-velmora-package"},
        {"first generation", head + "<quillbinder>\r\n", "application/x-velmora-package"},
        {"other.xml", head + "<catalog/>", "application/xml"},
        {"other", head + "<!-- velmoraPackage --><catalog/>", "application/xml"},
    };
    const QMimeDatabase db;
    for (const Case& c : cases) {
        const fs::path file = files.write(c.name, c.content);
        const QMimeType type = db.mimeTypeForFile(QString::fromStdString(file.string()));
        EXPECT_EQ(type.name().toStdString(), c.type) << c.name;
        EXPECT_TRUE(type.inherits("application/xml")) << c.name;
    }
}

}  // namespace
