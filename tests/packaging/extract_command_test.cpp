/*
 * Tests the extract command end to end through the Workbench fixture. Each test builds a real
 * package from plain files and often rewrites its text to plant hostile names or damage, then
 * reopens it. It runs extractFiles with settings chosen by extractInto and checks the
 * ExtractSummary, the log lines, the message boxes and the files on disk. Several tests also run
 * verifyOpenPackage on the same open session to show that verifying and extracting find the same
 * fault. The fixture's configurable answers take the place of the user's replies to password
 * prompts, dialogs, message boxes and the program launcher.
 */
#include "packaging/extract_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/file_io.h"
#include "packaging/package_verifier.h"
#include "packaging/packaging_fixture.h"
#include "packaging/safe_extraction.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

using test::Workbench;

// Builds a native package of plain files "f0.txt"... holding "file 0"..., (protected where
// `protect` says so), and returns its path; the package is left open.
fs::path buildPlainPackage(Workbench& bench, std::size_t count,
                           std::function<bool(std::size_t)> protect = {}) {
    fs::create_directories(bench.dir / "src");
    std::vector<fs::path> files;
    // Each file holds "file N" followed by 100 'x', so later tests identify a source by the first
    // six bytes of an extracted file.
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(bench.dir.write("src/f" + std::to_string(i) + ".txt",
                                        "file " + std::to_string(i) + std::string(100, 'x')));
    }
    bench.newPackage(false);
    bench.addFiles(files);
    // Every build uses password "right". A row is compressed and encrypted only where protect says
    // so, and an empty protect leaves every row plain.
    bench.buildDialog.answer = [protect](BuildOptionsModel& model) {
        model.password = "right";
        for (std::size_t i = 0; i < model.rows.size(); ++i) {
            model.rows[i].compress = protect && protect(i);
            model.rows[i].encrypt = model.rows[i].compress;
        }
        return true;
    };
    // On failure the build log is printed to show why.
    EXPECT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());
    return bench.session->fileName();
}

// Rewrites the package text and opens it again.
void rewriteAndOpen(Workbench& bench, const fs::path& package,
                    const std::function<void(std::string&)>& edit) {
    // The whole package text is read, edited and written back, then the package is reopened so the
    // session sees the edited version.
    std::string text = test::readFile(package);
    edit(text);
    engine::writeWholeFile(package, text);
    ASSERT_TRUE(bench.session->OpenDocumentFile(package));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // matched again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The selection dialog is turned off, so every file goes to `destination`. keepPaths decides
// whether each identifier's folders are recreated there.
ExtractSummary extractInto(Workbench& bench, const fs::path& destination, bool keepPaths) {
    bench.settings.showFileSelection = false;
    bench.settings.keepPaths = keepPaths;
    bench.settings.extractPath = destination.string();
    return bench.extract->extractFiles();
}

// Six identifiers replace the six source paths. "/etc/x1" lands at dest/etc/x1 and
// "C:\docs\a3.txt" at dest/docs/a3.txt. a4.txt replaces a planted link instead of writing through
// it. The ".." paths and the path through the linked folder are refused, giving three extracted,
// three failed and three refusal lines.
TEST(ExtractFiles, HostileIdentifiersNeverWriteOutsideTheDestination) {
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 6);
    const std::vector<std::string> identifiers = {
        "..\\..\\x0", "/etc/x1", "C:\\..\\x2", "C:\\docs\\a3.txt", "a4.txt", "C:\\linked\\a5.txt"};
    rewriteAndOpen(bench, package, [&](std::string& text) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            replaceAll(text, (bench.dir / "src" / ("f" + std::to_string(i) + ".txt")).string(),
                       identifiers[i]);
        }
    });
    const fs::path area = bench.dir / "area";
    const fs::path destination = area / "dest";
    fs::create_directories(destination);
    fs::create_directories(area / "outside");
    // dest/linked points to a folder outside, so a5 would escape through it if the link were
    // followed.
    fs::create_directory_symlink(area / "outside", destination / "linked");
    const fs::path victim = bench.dir.write("area/victim", "victim");
    // a4.txt starts as a link to a file outside the destination, and the victim must keep its
    // content.
    fs::create_symlink(victim, destination / "a4.txt");

    const ExtractSummary summary = extractInto(bench, destination, true);
    EXPECT_EQ(summary.extracted, 3u) << ::testing::PrintToString(bench.log.lines());
    EXPECT_EQ(summary.failed, 3u);
    EXPECT_EQ(test::readFile(destination / "etc" / "x1").substr(0, 6), "file 1");
    EXPECT_EQ(test::readFile(destination / "docs" / "a3.txt").substr(0, 6), "file 3");
    EXPECT_FALSE(fs::is_symlink(destination / "a4.txt"));
    EXPECT_EQ(test::readFile(destination / "a4.txt").substr(0, 6), "file 4");
    EXPECT_EQ(test::readFile(victim), "victim");
    EXPECT_TRUE(fs::is_empty(area / "outside"));
    // None of the escape targets exist afterwards, including the real /etc/x1.
    for (const fs::path& p :
         {bench.dir / "x0", area / "x0", area / "x2", bench.dir / "x2", fs::path("/etc/x1")}) {
        EXPECT_FALSE(fs::exists(p)) << p;
    }
    std::size_t refusals = 0;
    for (const std::string& line : bench.log.lines()) {
        // The bool adds 0 or 1 for each refusal line.
        refusals += line.starts_with("*** Extraction refused.");
    }
    EXPECT_EQ(refusals, 3u);
    EXPECT_TRUE(bench.logContains("would place the file outside the destination"));
    EXPECT_TRUE(bench.logContains("A symbolic link stands at"));
    // Scratch files must be gone once the run ends, whether a file succeeded or failed.
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        EXPECT_EQ(entry.path().filename().string().find("~extract"), std::string::npos)
            << "no scratch file is left: " << entry.path();
    }
}

// Only f1 is protected. Cancel extracts nothing. An empty answer refuses the run. The wrong
// password fails only f1 with code -1 while f0 still extracts, and the right one extracts both.
// Every case must end with password mode reset.
TEST(ExtractFiles, PasswordAnswers) {
    struct Case {
        std::optional<std::string> answer;
        std::vector<std::string> lines;
        std::size_t extracted;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"Operation Cancelled."}, 0},
        {"", {"Cannot extract files.", "Required password not entered."}, 0},
        {"wrong", {"Error Code: -1", "Extract Failed."}, 1},
        {"right", {"Extract Successful."}, 2},
    };
    for (const Case& c : cases) {
        Workbench bench;
        buildPlainPackage(bench, 2, [](std::size_t i) { return i == 1; });
        bench.log.clear();
        bench.password.password = c.answer;
        const ExtractSummary summary = extractInto(bench, bench.dir / "dest", false);
        EXPECT_EQ(summary.extracted, c.extracted) << c.answer.value_or("(cancel)");
        EXPECT_FALSE(bench.extract->extractionPasswordMode());
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(bench.logHas(line)) << line << " for " << c.answer.value_or("(cancel)");
        }
    }
    // No protected file, no question.
    Workbench bench;
    buildPlainPackage(bench, 1);
    EXPECT_EQ(extractInto(bench, bench.dir / "dest", false).extracted, 1u);
    EXPECT_EQ(bench.password.asked, 0);
}

TEST(ExtractFiles, FlippedByteIsCaughtByFixityAndVerify) {
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 2);
    // "file 0" encodes to "ZmlsZSAw..."; one letter more and the bytes differ but still decode.
    rewriteAndOpen(bench, package, [](std::string& text) {
        // Changing only this letter keeps the text valid, so only the recorded digest can catch
        // the change.
        const std::size_t at = text.find("ZmlsZSAw");
        ASSERT_NE(at, std::string::npos);
        text[at] = 'Y';
    });
    const fs::path destination = bench.dir / "dest";
    ExtractSummary summary = extractInto(bench, destination, false);
    // f0 fails on its digest and f0.txt is not created, while f1 extracts normally.
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.extracted, 1u);
    EXPECT_TRUE(bench.logHas("Extract Failed."));
    EXPECT_TRUE(bench.logContains("*** Fixity failure."));
    EXPECT_FALSE(fs::exists(destination / "f0.txt")) << "a mismatching file is not put in place";

    std::vector<VerifiedFile> verified;
    // verifyOpenPackage returns the number of failing entries, here the one damaged entry, and
    // reports every entry through the callback.
    EXPECT_EQ(verifyOpenPackage(*bench.session, "",
                                [&](const VerifiedFile& f) { verified.push_back(f); }),
              1u);
    ASSERT_EQ(verified.size(), 2u);
    EXPECT_NE(verified[0].problem.find("SHA-256 mismatch"), std::string::npos);
    EXPECT_TRUE(verified[1].ok);

    // Without a recorded digest the package extracts and verifies by decoding alone.
    rewriteAndOpen(bench, package, [](std::string& text) {
        // Every fixity instruction is erased, and each search starts again from the top because
        // the one just erased is gone.
        for (std::size_t at = text.find("<?vmfixity"); at != std::string::npos;
             at = text.find("<?vmfixity")) {
            text.erase(at, text.find("?>", at) + 2 - at);
        }
    });
    bench.log.clear();
    summary = extractInto(bench, destination, false);
    // Without a digest, the altered f0 decodes and extracts, and verify passes it without a fixity
    // check.
    EXPECT_EQ(summary.extracted, 2u);
    verified.clear();
    EXPECT_EQ(verifyOpenPackage(*bench.session, "",
                                [&](const VerifiedFile& f) { verified.push_back(f); }),
              0u);
    EXPECT_FALSE(verified[0].fixityChecked);
}

// Deleting the stored data behind name 0 gives code 103 for f0, and removing included entry 1
// gives code 102 for f1. f2 still extracts and is opened with the program as `program "path"`.
TEST(ExtractFiles, Codes102And103DoNotStopTheOthers) {
    Workbench bench;
    buildPlainPackage(bench, 3);
    editor::DocumentSession& session = *bench.session;
    fs::remove(*session.embedded.data.find(session.embedded.names.at(0).name));
    session.included.removeAt(1);
    bench.programs.program = "/usr/bin/viewer";
    bench.settings.openExtracted = true;
    const fs::path destination = bench.dir / "dest";
    const ExtractSummary summary = extractInto(bench, destination, false);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(summary.extracted, 1u);
    EXPECT_TRUE(bench.logHas(
        "*** Extraction failure. \nCode: 103\nThe file: f0.txt does not have a valid file id for "
        "the package and could not be extracted."));
    EXPECT_TRUE(bench.logHas(
        "*** Extraction failure.\nCode: 102\nThe file: f1.txt does not have a valid file id for "
        "the package and could not be extracted."));
    EXPECT_TRUE(bench.logHas("Opening extracted file with:/usr/bin/viewer"));
    ASSERT_EQ(bench.programs.started.size(), 1u);
    EXPECT_EQ(bench.programs.started[0],
              "/usr/bin/viewer \"" + (destination / "f2.txt").string() + "\"");

    // With no program assigned, the log names the file that could not be opened.
    bench.programs.program.reset();
    bench.log.clear();
    extractInto(bench, destination, false);
    EXPECT_TRUE(bench.logHas("There is no assigned editor for the file: " +
                             (destination / "f2.txt").string()));
}

// With no document loaded, the command ends with a message. Through the dialog, unchecking row 1
// skips f1, and saveAsDefault writes the chosen folder and the folder-names choice back into the
// settings. The run's log holds a 45-dash separator line.
TEST(ExtractFiles, DialogSelectionAndRefusals) {
    Workbench bench;
    EXPECT_TRUE(bench.extract->extractFiles().ended);
    EXPECT_EQ(bench.messages.shown().back().text, "No document loaded.");

    buildPlainPackage(bench, 3);
    bench.settings.showFileSelection = true;
    bench.settings.extractPath = (bench.dir / "default").string();
    bench.extractDialog.answer = [&](ExtractOptionsModel& model) {
        EXPECT_EQ(model.rows.size(), 3u);
        EXPECT_EQ(model.folder, (bench.dir / "default").string());
        model.checked[1] = false;
        model.folder = (bench.dir / "chosen").string();
        model.saveAsDefault = true;
        model.useFolderNames = false;
        return true;
    };
    const ExtractSummary summary = bench.extract->extractFiles();
    EXPECT_EQ(summary.extracted, 2u);
    EXPECT_TRUE(fs::exists(bench.dir / "chosen" / "f0.txt"));
    EXPECT_FALSE(fs::exists(bench.dir / "chosen" / "f1.txt"));
    EXPECT_EQ(bench.settings.extractPath, (bench.dir / "chosen").string());
    EXPECT_FALSE(bench.settings.keepPaths);
    EXPECT_TRUE(bench.logHas(std::string(45, '-')));

    // A null dialog answer acts as cancel.
    bench.extractDialog.answer = nullptr;
    bench.extract->extractFiles();
    EXPECT_TRUE(bench.logHas("Operation Cancelled."));

    // A destination that cannot be made ends the command with its three lines.
    bench.settings.showFileSelection = false;
    // A destination under a regular file cannot be created, so the command ends.
    bench.settings.extractPath = (bench.dir.write("blocker", "x") / "sub").string();
    EXPECT_TRUE(bench.extract->extractFiles().ended);
    EXPECT_TRUE(bench.logHas("***Extraction directory failure."));

    // A new, unsaved package is not an open package, so the command refuses it.
    bench.session->startNewDocument(editor::DocumentState::NewPackage, false);
    bench.extract->extractFiles();
    EXPECT_EQ(bench.messages.shown().back().text,
              "Files can only be extracted from an open package.");
}

// With six files to open, a question comes first. All files are extracted either way, but only Yes
// launches the program, six times. The question text is compared exactly, spacing included.
TEST(ExtractFiles, ManyFilesToOpenAskFirst) {
    for (const platform::MessageAnswer answer :
         {platform::MessageAnswer::Yes, platform::MessageAnswer::No}) {
        Workbench bench;
        buildPlainPackage(bench, 6);
        bench.programs.program = "viewer";
        bench.settings.openExtracted = true;
        bench.messages.answer(answer);
        EXPECT_EQ(extractInto(bench, bench.dir / "dest", false).extracted, 6u);
        ASSERT_FALSE(bench.messages.shown().empty());
        EXPECT_EQ(bench.messages.shown().back().text,
                  "You have selected to open files upon extraction. You have selected a large "
                  "number of files. Do you really want to open them on extract. This could task "
                  "resources   Continue with open on extract?");
        EXPECT_EQ(bench.programs.started.size(), answer == platform::MessageAnswer::Yes ? 6u : 0u);
    }
}

// Extract and verify read a package through one reader: what one calls damaged, the other
// refuses too, naming the entry and the reason.
TEST(ExtractFiles, VerifyAndExtractAgreeOnEveryDamage) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        std::string problem;          // in the failing entry's (or the package's) report
        std::size_t failedEntry;      // 0-based; npos: the package as a whole
        std::size_t verifiedEntries;  // entries verify reports besides a package fault
    };
    // npos marks a fault of the whole package, which verify reports before the entries.
    constexpr std::size_t kPackage = std::string::npos;
    const auto firstFixityDigit = [](std::string& text) {
        // 'G' is not a hex digit, so the digest can no longer be read.
        const std::size_t at = text.find("sha256=\"") + 8;
        text[at] = 'G';
    };
    const std::vector<Case> cases = {
        {"malformed fixity", firstFixityDigit, "Its fixity instruction is malformed.", 0, 3},
        {"fixity with a second, different digest",
         [](std::string& text) {
             const std::size_t at = text.find("<?vmfixity");
             const std::size_t end = text.find("?>", at) + 2;
             std::string copy = text.substr(at, end - at);
             // One character of the copy swaps between '0' and '1', so the duplicate instruction
             // carries a different digest.
             copy[copy.size() - 4] = copy[copy.size() - 4] == '0' ? '1' : '0';
             text.insert(end, copy);
         },
         "two different SHA-256 digests", 0, 3},
        {"damaged protection marker",
         [](std::string& text) { replaceAll(text, "protected=\"Yes\"", "protected=\"Yxs\""); },
         "compression instruction is damaged", 2, 3},
        {"an element after the document element",
         [](std::string& text) { text += "<velmoraPackage/>"; }, "follows the document element",
         kPackage, 3},
        {"text after the document element", [](std::string& text) { text += "trailing words"; },
         "text stands outside the document element", kPackage, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench bench;
        const fs::path package = buildPlainPackage(bench, 3, [](std::size_t i) { return i == 2; });
        rewriteAndOpen(bench, package, c.edit);

        std::vector<VerifiedFile> verified;
        // The right password lets protected entry 2 decode, so the planted damage is the only
        // fault left.
        EXPECT_GE(verifyOpenPackage(*bench.session, "right",
                                    [&](const VerifiedFile& f) { verified.push_back(f); }),
                  1u);
        // A package fault adds one report ahead of the three entry reports.
        ASSERT_EQ(verified.size(), c.verifiedEntries + (c.failedEntry == kPackage ? 1 : 0));
        const VerifiedFile& failed =
            c.failedEntry == kPackage ? verified[0] : verified[c.failedEntry];
        EXPECT_FALSE(failed.ok);
        EXPECT_NE(failed.problem.find(c.problem), std::string::npos) << failed.problem;

        bench.password.password = "right";
        const ExtractSummary summary = extractInto(bench, bench.dir / "dest", false);
        EXPECT_TRUE(bench.logContains(c.problem));
        if (c.failedEntry == kPackage) {
            EXPECT_EQ(summary.extracted, 0u);
            EXPECT_FALSE(fs::exists(bench.dir / "dest" / "f0.txt"));
        } else {
            EXPECT_EQ(summary.failed, 1u);
            EXPECT_EQ(summary.extracted, 2u);
            EXPECT_FALSE(
                fs::exists(bench.dir / "dest" / ("f" + std::to_string(c.failedEntry) + ".txt")));
        }
    }
}

// Each entry's fixity is its own, found by position: two identifiers that differ only in
// letter case are two files, each checked against its own digest.
TEST(ExtractFiles, FixityBelongsToItsOwnEntry) {
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 2);
    // The second identifier now differs from the first only in case. Both digests match by entry
    // position, and F0.txt receives "file 1".
    rewriteAndOpen(bench, package, [&](std::string& text) {
        replaceAll(text, (bench.dir / "src" / "f1.txt").string(),
                   (bench.dir / "src" / "F0.txt").string());
    });
    std::size_t checked = 0;
    EXPECT_EQ(verifyOpenPackage(*bench.session, "",
                                [&](const VerifiedFile& f) { checked += f.fixityChecked && f.ok; }),
              0u);
    EXPECT_EQ(checked, 2u);
    EXPECT_EQ(extractInto(bench, bench.dir / "dest", false).extracted, 2u)
        << ::testing::PrintToString(bench.log.lines());
    EXPECT_EQ(test::readFile(bench.dir / "dest" / "F0.txt").substr(0, 6), "file 1");
}

// A data block belongs to the entry element that holds it, and a file takes the name its own
// entry records: a block cut out or a forged one never lends its bytes to another entry.
TEST(ExtractFiles, DataIsNamedByItsOwnEntry) {
    // The 15 is the length of "</DocumentData>", so the whole first block is cut out.
    const auto removeFirstBlock = [](std::string& text) {
        const std::size_t at = text.find("<DocumentData>");
        text.erase(at, text.find("</DocumentData>", at) + 15 - at);
    };
    const auto forgeFirstBlock = [](std::string& text) {
        const std::size_t at = text.find("<DocumentData>");
        // The first block is replaced by one holding only an include comment, and the first fixity
        // instruction is removed so no digest flags it. Neither entry may be verified as sound or
        // extracted.
        text.replace(at, text.find("</DocumentData>", at) + 15 - at,
                     "<DocumentData ><!--WRFILEINCLUDE|FILEID0--></DocumentData>");
        const std::size_t fixity = text.find("<?vmfixity");
        text.erase(fixity, text.find("?>", fixity) + 2 - fixity);
    };
    for (const auto& edit : {std::function<void(std::string&)>(removeFirstBlock),
                             std::function<void(std::string&)>(forgeFirstBlock)}) {
        Workbench bench;
        const fs::path package = buildPlainPackage(bench, 2);
        rewriteAndOpen(bench, package, edit);
        std::size_t sound = 0;
        std::string reports;
        verifyOpenPackage(*bench.session, "", [&](const VerifiedFile& f) {
            sound += f.ok;
            reports += f.identifier + ": " + f.problem + "\n";
        });
        EXPECT_EQ(sound, 0u) << reports;
        const fs::path destination = bench.dir / "dest";
        const ExtractSummary summary = extractInto(bench, destination, false);
        EXPECT_EQ(summary.extracted, 0u) << ::testing::PrintToString(bench.log.lines());
        EXPECT_FALSE(fs::exists(destination / "f0.txt"));
        EXPECT_FALSE(fs::exists(destination / "f1.txt"));
    }
}

// Two files that map to one target in one run are both kept: the second under NAME-2.
TEST(ExtractFiles, TwoFilesOfOneNameAreBothKept) {
    // With folder names off, all three identifiers map to dest/f0.txt. Later ones get "-2" and
    // "-3" before the extension, and the log names the real target.
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 3);
    rewriteAndOpen(bench, package, [&](std::string& text) {
        replaceAll(text, (bench.dir / "src" / "f1.txt").string(), "C:\\other\\f0.txt");
        replaceAll(text, (bench.dir / "src" / "f2.txt").string(), "C:\\third\\f0.txt");
    });
    const fs::path destination = bench.dir / "dest";
    const ExtractSummary summary = extractInto(bench, destination, false);
    EXPECT_EQ(summary.extracted, 3u) << ::testing::PrintToString(bench.log.lines());
    EXPECT_EQ(test::readFile(destination / "f0.txt").substr(0, 6), "file 0");
    EXPECT_EQ(test::readFile(destination / "f0-2.txt").substr(0, 6), "file 1");
    EXPECT_EQ(test::readFile(destination / "f0-3.txt").substr(0, 6), "file 2");
    EXPECT_TRUE(bench.logHas("Extracting : f0.txt to " + (destination / "f0-2.txt").string()));
}

// Names that cannot be files fail alone with their reason, no empty folder stays for them, and
// a scratch file that a killed run left is removed and named.
TEST(ExtractFiles, BadNamesFailAloneAndStaleScratchGoes) {
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 4);
    // Four identifiers are planted: one holds a control character, one passes through a file named
    // "blocker", one goes under a read-only folder, and f3.txt is plain.
    rewriteAndOpen(bench, package, [&](std::string& text) {
        replaceAll(text, (bench.dir / "src" / "f0.txt").string(), "C:\\docs\\bell\x07.txt");
        replaceAll(text, (bench.dir / "src" / "f1.txt").string(), "C:\\blocker\\sub\\f1.txt");
        replaceAll(text, (bench.dir / "src" / "f2.txt").string(), "C:\\fresh\\deep\\f2.txt");
        replaceAll(text, (bench.dir / "src" / "f3.txt").string(), "f3.txt");
    });
    const fs::path destination = bench.dir / "dest";
    fs::create_directories(destination);
    bench.dir.write("dest/blocker", "a file where a folder should be");
    // A process number that no process has: what a killed run leaves.
    pid_t gone = 999999;
    // The search counts down from 999999 until kill(pid, 0) fails with ESRCH, meaning no such
    // process. Any other result, including EPERM, means the number is in use.
    while (::kill(gone, 0) == 0 || errno != ESRCH) {
        --gone;
    }
    const std::string prefix = scratchPrefix();
    // The current process number at the end of scratchPrefix is swapped for the dead one, giving a
    // name that a killed run would have left.
    const std::string staleName =
        prefix.substr(0, prefix.size() - std::to_string(::getpid()).size() - 1) +
        std::to_string(gone) + "-0.~part";
    bench.dir.write("dest/" + staleName, "plaintext of a killed run");
    // The decoded file of f2 is blocked: its folder cannot be opened.
    fs::create_directories(destination / "fresh");
    // Read and execute only, so creating "deep" inside fails unless the effective user is root.
    fs::permissions(destination / "fresh", fs::perms::owner_read | fs::perms::owner_exec);

    const ExtractSummary summary = extractInto(bench, destination, true);
    // Write access is restored so the temporary folder can be removed.
    fs::permissions(destination / "fresh", fs::perms::owner_all);
    const bool superuser = ::geteuid() == 0;  // writes into any folder
    // As root f2 succeeds too, giving 2 extracted and 2 failed instead of 1 and 3.
    EXPECT_EQ(summary.extracted, superuser ? 2u : 1u)
        << ::testing::PrintToString(bench.log.lines());
    EXPECT_EQ(summary.failed, superuser ? 2u : 3u);
    EXPECT_TRUE(bench.logContains("holds control characters"));
    EXPECT_TRUE(bench.logContains("blocker is not a folder"));
    if (!superuser) {
        EXPECT_TRUE(bench.logContains("Permission denied"));
        EXPECT_FALSE(fs::exists(destination / "fresh" / "deep"));
    }
    EXPECT_FALSE(fs::exists(destination / "docs")) << "no folder is left for a refused file";
    EXPECT_EQ(test::readFile(destination / "f3.txt").substr(0, 6), "file 3");
    EXPECT_FALSE(fs::exists(destination / staleName));
    EXPECT_TRUE(bench.logContains("Removed a scratch file that an interrupted extraction left: " +
                                  (destination / staleName).string()));
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        EXPECT_EQ(entry.path().filename().string().find("~velmora-"), std::string::npos)
            << entry.path();
    }
    // An extracted file gets the permissions of any new file of the user's.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(destination / "f3.txt").permissions()),
              0666u & ~static_cast<unsigned>(mask));
}

// No extracted file takes the place of one of the command's inputs.
TEST(ExtractFiles, NeverWritesOverItsOwnInputs) {
    Workbench bench;
    const fs::path package = buildPlainPackage(bench, 2);
    const fs::path passwordFile = bench.dir.write("pw.txt", "secret");
    rewriteAndOpen(bench, package, [&](std::string& text) {
        // With folder names off, "C:\pw.txt" maps to bench.dir/pw.txt, which is one of the
        // protected inputs.
        replaceAll(text, (bench.dir / "src" / "f1.txt").string(), "C:\\pw.txt");
    });
    bench.extract->protectedInputs = {package, passwordFile};
    const ExtractSummary summary = extractInto(bench, bench.dir.path(), false);
    // The whole run is refused before any writing, so even f0, which has a harmless target, is not
    // written.
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(summary.extracted, 0u);
    EXPECT_NE(summary.refusal.find("it is the input file"), std::string::npos);
    EXPECT_EQ(test::readFile(passwordFile), "secret");
    EXPECT_FALSE(fs::exists(bench.dir / "f0.txt")) << "nothing is written once refused";
}

}  // namespace
}  // namespace vel::packaging
