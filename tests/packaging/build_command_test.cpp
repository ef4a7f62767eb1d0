/*
 * Tests the build-package command end to end on a Workbench, a fixture that provides a temporary
 * directory, a session, a scripted build dialog, a file chooser, a password prompt, a log and a
 * message sink. A test creates a new package, adds source files and scripts the dialog's answer,
 * whose false return stands for Cancel. It then calls buildPackage and checks the package text,
 * the reopened session, verification and extraction. Further tests cover carried data and refresh,
 * cancelling, refusals before the dialog, the free-space rule, a source lost mid-build, package
 * naming and progress reporting.
 */
#include "packaging/build_command.h"

#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "engine/package_splitter.h"
#include "packaging/fixity.h"
#include "packaging/package_verifier.h"
#include "packaging/packaging_fixture.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

using test::Workbench;

struct Sources {
    fs::path plain, compressed, protectedFile, empty;
};

// The plain text ends in CR LF and the other two non-empty files are seeded random bytes, so
// byte-for-byte comparison after extraction catches any line-ending or codec change.
Sources writeSources(const test::TempDir& dir) {
    fs::create_directories(dir / "src");
    return {dir.write("src/plain.txt", "plain text\r\n"),
            dir.write("src/big.bin", test::randomBytes(200000, 7)),
            dir.write("src/secret.doc", test::randomBytes(5000, 9)),
            dir.write("src/empty.dat", "")};
}

// Compresses big.bin, compresses and protects secret.doc, leaves the rest plain.
bool mixedChoices(BuildOptionsModel& model) {
    // The password has a non-ASCII letter so the checks that it appears in neither the log nor the
    // package also cover its encoded form.
    model.password = "pässword";
    for (BuildRow& row : model.rows) {
        row.compress = row.caption.ends_with("big.bin") || row.caption.ends_with("secret.doc");
        row.encrypt = row.caption.ends_with("secret.doc");
    }
    // Returning true accepts the dialog; a false answer stands for Cancel.
    return true;
}

// Extracts every file of the open package flat into `destination`.
ExtractSummary extractAll(Workbench& bench, const fs::path& destination) {
    // Turning off the file selection and path keeping writes every file straight into the
    // destination, so each one can be found by its bare file name.
    bench.settings.showFileSelection = false;
    bench.settings.keepPaths = false;
    bench.settings.extractPath = destination.string();
    return bench.extract->extractFiles();
}

class BuildRoundTrip : public ::testing::TestWithParam<bool> {};

// The bool parameter selects between the two package kinds given to newPackage, and the session
// reports it back after the build reopens the package.
TEST_P(BuildRoundTrip, EveryFileComesBackByteForByte) {
    const bool veo = GetParam();
    Workbench bench;
    const Sources src = writeSources(bench.dir);
    bench.newPackage(veo);
    bench.addFiles({src.plain, src.compressed, src.protectedFile, src.empty});
    bench.buildDialog.answer = mixedChoices;
    ASSERT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());

    const fs::path package = bench.dir / "out" / "newpackage.xmlp";
    EXPECT_EQ(bench.buildDialog.shownFileName, package.string());
    EXPECT_EQ(bench.session->state(), editor::DocumentState::OpenedPackage) << "reopened";
    EXPECT_EQ(bench.session->vers(), veo);
    ASSERT_EQ(bench.session->included.size(), 4u);
    EXPECT_FALSE(bench.logContains("pässword")) << "the password is never logged";
    EXPECT_EQ(test::readFile(package).find("pässword"), std::string::npos);

    const std::string text = test::readFile(package);
    // Both compression instructions appear, because secret.doc is compressed and protected while
    // big.bin is only compressed.
    EXPECT_NE(text.find("<?vmcompression protected=\"Yes\"?>"), std::string::npos);
    EXPECT_NE(text.find("<?vmcompression protected=\"No\"?>"), std::string::npos);
    EXPECT_NE(text.find("<?vmfixity sha256=\"" + sha256OfFile(src.compressed) + "\"?>"),
              std::string::npos);

    std::vector<std::string> verified;
    // The verifier is given the password, and 0 is the expected result; every one of the four
    // files must have had its fixity checked.
    EXPECT_EQ(verifyOpenPackage(*bench.session, "pässword",
                                [&](const VerifiedFile& f) {
                                    EXPECT_TRUE(f.fixityChecked) << f.identifier;
                                    verified.push_back(f.identifier);
                                }),
              0u);
    EXPECT_EQ(verified.size(), 4u);

    bench.password.password = "pässword";
    const fs::path destination = bench.dir / "dest";
    const ExtractSummary summary = extractAll(bench, destination);
    EXPECT_EQ(summary.extracted, 4u) << ::testing::PrintToString(bench.log.lines());
    // Extracting all four files asks for the password once, although only one file is protected.
    EXPECT_EQ(bench.password.asked, 1);
    for (const fs::path& file : {src.plain, src.compressed, src.protectedFile, src.empty}) {
        EXPECT_EQ(test::readFile(destination / file.filename()), test::readFile(file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(NativeAndVeo, BuildRoundTrip, ::testing::Values(false, true));

TEST(BuildPackageCommand, RefreshOffKeepsCarriedDataAndRefreshOnReadsAgain) {
    Workbench bench;
    const Sources src = writeSources(bench.dir);
    bench.newPackage(false);
    bench.addFiles({src.plain, src.compressed});
    bench.buildDialog.answer = [](BuildOptionsModel& model) {
        model.rows[1].compress = false;
        model.rows[0].compress = true;
        return true;
    };
    ASSERT_TRUE(bench.build->buildPackage());
    const fs::path package = bench.session->fileName();
    // The first embedded block's contents are kept so a later build can be shown to have reused
    // them unchanged.
    const std::string firstBlock = test::readFile(
        *bench.session->embedded.data.find(bench.session->embedded.names.at(0).name));

    // The originals change; a build without refresh keeps what the package holds.
    bench.dir.write("src/plain.txt", "changed since");
    bench.addFiles({src.empty});
    bench.buildDialog.answer = [&](BuildOptionsModel& model) {
        EXPECT_EQ(model.rows.size(), 3u);
        EXPECT_TRUE(model.rows[0].carried());
        EXPECT_FALSE(model.rows[2].carried());
        // With refresh off, rows already in the package are carried, and changing their options
        // has no effect.
        model.refresh = false;
        model.rows[0].compress = false;  // a cut row's check box changes nothing
        return true;
    };
    ASSERT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());
    EXPECT_EQ(bench.session->fileName(), package.string());
    EXPECT_EQ(test::readFile(
                  *bench.session->embedded.data.find(bench.session->embedded.names.at(0).name)),
              firstBlock);
    // plain.txt was compressed but not protected in the first build; its instruction surviving
    // shows the carried entry was copied as it was.
    EXPECT_NE(test::readFile(package).find("<?vmcompression protected=\"No\"?>"), std::string::npos)
        << "the carried file's instruction stays";

    // Refreshing reads the changed file again and records its new digest.
    bench.buildDialog.answer = [](BuildOptionsModel& model) {
        model.refresh = true;
        for (BuildRow& row : model.rows) {
            row.compress = false;
        }
        return true;
    };
    ASSERT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());
    const std::string text = test::readFile(package);
    EXPECT_EQ(text.find("vmcompression"), std::string::npos);
    EXPECT_NE(text.find(sha256OfFile(src.plain)), std::string::npos);
    const fs::path destination = bench.dir / "dest";
    EXPECT_EQ(extractAll(bench, destination).failed, 0u);
    EXPECT_EQ(test::readFile(destination / "plain.txt"), "changed since");
}

TEST(BuildPackageCommand, CancelledDialogLeavesTheIncludeComment) {
    Workbench bench;
    const Sources src = writeSources(bench.dir);
    bench.newPackage(false);
    bench.addFiles({src.plain});
    bench.buildDialog.answer = [](BuildOptionsModel&) { return false; };
    // Cancelling logs the fact and drops the embedded data already made, but the include key in
    // the document stays so a later build can still find the file.
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_TRUE(bench.logHas("Operation Cancelled."));
    EXPECT_TRUE(bench.session->embedded.data.empty()) << "the new key is taken back";
    const pugi::xml_node data = bench.session->included.at(0).entry.child("DocumentData");
    EXPECT_EQ(editor::includeKey(data), "WRFILEINCLUDE|FILEID0");

    // After the cancel, the same session builds normally once the dialog accepts.
    bench.buildDialog.answer = nullptr;
    bench.buildDialog.answer = [](BuildOptionsModel& model) {
        model.rows[0].compress = false;
        return true;
    };
    ASSERT_TRUE(bench.build->buildPackage());
    EXPECT_TRUE(fs::exists(bench.dir / "out" / "newpackage.xmlp"));
}

TEST(BuildPackageCommand, RefusalsBeforeTheDialog) {
    Workbench bench;
    // With no document loaded the command refuses with a single message and does nothing else.
    EXPECT_FALSE(bench.build->buildPackage());
    ASSERT_EQ(bench.messages.shown().size(), 1u);
    EXPECT_EQ(bench.messages.shown()[0].text, "No document loaded.");

    const Sources src = writeSources(bench.dir);
    bench.newPackage(false);
    bench.addFiles({src.plain, src.compressed, src.empty});
    // An entry element gone behind the list's back.
    pugi::xml_node entry = bench.session->included.at(1).entry;
    entry.parent().remove_child(entry);
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_TRUE(bench.logHas("*** Error: Cannot build package."));
    EXPECT_TRUE(bench.logHas("More files found than <DocumentEncoding> elements."));
    EXPECT_TRUE(bench.buildDialog.shownRows.empty()) << "the dialog never showed";

    // A template is refused with a message and no build.
    bench.session->treatAsTemplate();
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_EQ(bench.messages.shown().back().text,
              "This is a template file. A package cannot be generated.\nSave and use this "
              "template when creating a new package.");
}

// spare -1 leaves one byte too few and spare 0 exactly enough, so each pair of cases sits on the
// boundary of the rule. oneDrive puts the package folder on the same volume as everything else.
TEST(BuildPackageCommand, DiskSpaceBoundary) {
    struct Case {
        bool oneDrive;
        std::int64_t spare;  // free bytes beyond what is required
        bool builds;
    };
    for (const Case& c : std::vector<Case>{
             {true, -1, false}, {true, 0, true}, {false, -1, false}, {false, 0, true}}) {
        Workbench bench;
        const Sources src = writeSources(bench.dir);
        bench.newPackage(false);
        bench.addFiles({src.plain, src.compressed});
        bench.buildDialog.answer = [](BuildOptionsModel& model) {
            for (BuildRow& row : model.rows) {
                row.compress = false;
            }
            return true;
        };
        const fs::path packageFolder = bench.dir / "out";
        // Off one drive, only the package folder lies on its own volume, so the message names that
        // volume.
        bench.build->disks.volumeOf = [&](const fs::path& p) {
            return c.oneDrive || p != packageFolder ? fs::path("/mnt/vol") : fs::path("/mnt/pkg");
        };
        bench.build->disks.freeSpace = [&](const fs::path&) -> std::optional<std::uint64_t> {
            // What the rule asks for at the moment it asks: twice the text, and a third more for
            // each file still to be encoded.
            std::uint64_t need = 2 * bench.session->model.serialize().size();
            for (const fs::path& f : {src.plain, src.compressed}) {
                const std::uint64_t size = fs::file_size(f);
                need += size + size / 3;
            }
            const std::uint64_t required = (c.oneDrive ? 2 * need : need) + 10240;
            return required + c.spare;
        };
        // Where the log and the message reach one reader, the shortfall is told once.
        bench.build->logShownErrors = c.oneDrive;
        EXPECT_EQ(bench.build->buildPackage(), c.builds) << c.oneDrive << " " << c.spare;
        if (!c.builds) {
            EXPECT_EQ(bench.logContains("There is not enough Free Disk Space"), c.oneDrive);
            ASSERT_FALSE(bench.messages.shown().empty());
            // A shortfall of one byte rounds down to 0KB in the message.
            EXPECT_EQ(bench.messages.shown().back().text,
                      "There is not enough Free Disk Space on drive: " +
                          std::string(c.oneDrive ? "/mnt/vol" : "/mnt/pkg") + " to create " +
                          (packageFolder / "newpackage.xmlp").string() +
                          ".\nYou need approximately 0KB more free space on drive.");
            EXPECT_FALSE(fs::exists(packageFolder / "newpackage.xmlp"));
        }
    }
}

TEST(BuildPackageCommand, AFileGoneAfterTheDialogFailsTheBuildWithoutAPackage) {
    Workbench bench;
    const Sources src = writeSources(bench.dir);
    bench.newPackage(false);
    bench.addFiles({src.plain, src.compressed});
    bench.buildDialog.answer = [&](BuildOptionsModel& model) {
        // Removing the source inside the dialog callback makes it vanish after the dialog's checks
        // but before encoding.
        fs::remove(src.compressed);  // gone after the dialog's check
        for (BuildRow& row : model.rows) {
            row.compress = false;
        }
        return true;
    };
    fs::create_directories(bench.program / "~tmp");
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_FALSE(fs::exists(bench.dir / "out" / "newpackage.xmlp"));
    // The plain file was encoded first; its block belongs to the open document until another
    // is loaded, and the definition's scratch file is gone.
    for (const auto& entry : fs::directory_iterator(bench.program / "~tmp")) {
        // The rfind with start 0 is a prefix test. Whatever remains in the scratch folder starts
        // with "~wrtmp", the block kept for the plain file.
        EXPECT_EQ(entry.path().filename().string().rfind("~wrtmp", 0), 0u) << entry.path();
    }
}

TEST(BuildPackageCommand, PackageNames) {
    Workbench bench;
    const Sources src = writeSources(bench.dir);
    bench.newPackage(false);
    // A document saved under another extension proposes that path + ".xmlp".
    ASSERT_TRUE(bench.session->SaveDocument(bench.dir / "minutes.xmlt"));
    bench.addFiles({src.plain});
    bench.buildDialog.answer = [&](BuildOptionsModel& model) {
        model.rows[0].compress = false;
        model.packageFileName = (bench.dir / "named.pkg").string();
        return true;
    };
    // A name without ".xmlp" is asked for again; Cancel ends the build.
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_EQ(bench.buildDialog.shownFileName, (bench.dir / "minutes.xmlt.xmlp").string());
    EXPECT_FALSE(fs::exists(bench.dir / "named.pkg"));

    // A chosen name with another extension gets ".xmlp" in its place, and the session then refers
    // to the new package.
    bench.files.answers.push_back(bench.dir / "out" / "chosen.zip");
    ASSERT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());
    EXPECT_TRUE(fs::exists(bench.dir / "out" / "chosen.xmlp"));
    EXPECT_EQ(bench.session->fileName(), (bench.dir / "out" / "chosen.xmlp").string());
}

// Records each encodingFile call as "number/total name done/all" so the test can compare the whole
// sequence.
class RecordedProgress : public BuildProgress {
  public:
    std::vector<std::string> calls;
    void encodingFile(std::size_t number, std::size_t total, const fs::path& file,
                      std::uint64_t done, std::uint64_t all) override {
        calls.push_back(std::to_string(number) + "/" + std::to_string(total) + " " +
                        file.filename().string() + " " + std::to_string(done) + "/" +
                        std::to_string(all));
    }
};

TEST(BuildPackageCommand, ProgressAndAnInvalidInstruction) {
    Workbench bench;
    fs::create_directories(bench.dir / "src");
    const fs::path a = bench.dir.write("src/a.txt", "12345");
    const fs::path b = bench.dir.write("src/b.txt", "123");
    bench.newPackage(false);
    bench.addFiles({a, b});
    RecordedProgress progress;
    bench.build->progress = &progress;
    bench.buildDialog.answer = [](BuildOptionsModel& model) {
        model.rows[0].compress = true;
        model.rows[1].compress = false;
        return true;
    };
    ASSERT_TRUE(bench.build->buildPackage());
    // a.txt has 5 bytes and b.txt 3, so all is 8. Each file is reported before its bytes are
    // counted, and a final call reports b.txt at 8/8.
    EXPECT_EQ(progress.calls,
              (std::vector<std::string>{"1/2 a.txt 0/8", "2/2 b.txt 5/8", "2/2 b.txt 8/8"}));

    // An instruction whose data differ from the two forms only in letter case is invalid.
    const fs::path package = bench.session->fileName();
    std::string text = test::readFile(package);
    // The compressed, unprotected a.txt carries protected="No". Changing it to lower case and
    // reopening makes the next build stop with an error that names the file.
    const std::size_t at = text.find("protected=\"No\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "protected=\"no\"");
    engine::writeWholeFile(package, text);
    ASSERT_TRUE(bench.session->OpenDocumentFile(package));
    EXPECT_FALSE(bench.build->buildPackage());
    EXPECT_TRUE(bench.logHas("Invalid processing instruction."));
    EXPECT_TRUE(bench.logHas("File: a.txt"));
}

}  // namespace
}  // namespace vel::packaging
