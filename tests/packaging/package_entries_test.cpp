/*
 * Checks that reading a package file entry by entry agrees with reading the same package through
 * an open editor session. A helper builds a three-file package with one entry compressed and
 * protected, lets each case corrupt its text, and usually reopens it. For each case, the streaming
 * reader must either decline or yield the same entries, problems and data as the session. A second
 * pass without data must report the same problems and write no files. A separate test compares
 * extraction straight from the file with extraction from the opened package: the summaries, the
 * log and the files written must match.
 */
#include "packaging/package_entries.h"

#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "packaging/packaging_fixture.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

using test::Workbench;

// ASSERT in a void helper stops only this helper; the caller's case then continues with the text
// unchanged.
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A package of three plain files, the second compressed and protected, rewritten by `edit` and
// opened again unless `open` says not to.
fs::path editedPackage(Workbench& bench, const std::function<void(std::string&)>& edit,
                       bool open = true) {
    // Each file is "file N" plus 100 'x', so every entry carries real data to compare.
    fs::create_directories(bench.dir / "src");
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < 3; ++i) {
        files.push_back(bench.dir.write("src/f" + std::to_string(i) + ".txt",
                                        "file " + std::to_string(i) + std::string(100, 'x')));
    }
    bench.newPackage(false);
    bench.addFiles(files);
    bench.buildDialog.answer = [](BuildOptionsModel& model) {
        model.password = "right";
        // Row 1 is the second file, which is the only one compressed and protected, with password
        // "right".
        model.rows[1].compress = true;
        model.rows[1].encrypt = true;
        return true;
    };
    EXPECT_TRUE(bench.build->buildPackage()) << ::testing::PrintToString(bench.log.lines());
    const fs::path package = bench.session->fileName();
    std::string text = test::readFile(package);
    edit(text);
    // The edit is applied to the built file on disk, so both readers see the same corrupted bytes.
    engine::writeWholeFile(package, text);
    if (open) {
        EXPECT_TRUE(bench.session->OpenDocumentFile(package));
    }
    return package;
}

// Counts the directory's entries; a folder that cannot be read counts as 0 rather than throwing.
std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

// Read from the file entry by entry, a package gives the very entries, problems and data that
// the open package gives; what only the whole document can decide is left to opening it.
TEST(PackageEntries, StreamingReadsAsTheOpenPackage) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        // Whether the streaming reader is expected to handle the case itself (true) or decline and
        // leave it to the opener (false).
        bool streams;
    };
    const auto renameFirst = [](const std::string& to) {
        return [to](std::string& text) {
            // 16 is the length of "<FileIdentifier>", so only the first entry's name text is
            // replaced.
            const std::size_t at = text.find("<FileIdentifier>") + 16;
            text.replace(at, text.find("</FileIdentifier>") - at, to);
        };
    };
    const std::vector<Case> cases = {
        {"as built", [](std::string&) {}, true},
        {"byte order mark", [](std::string& text) { text.insert(0, "\xEF\xBB\xBF"); }, true},
        {"damaged protection marker",
         [](std::string& text) { replaceFirst(text, "protected=\"Yes\"", "protected=\"Yxs\""); },
         true},
        {"malformed fixity", [](std::string& text) { text[text.find("sha256=\"") + 8] = 'G'; },
         true},
        {"second, different fixity",
         [](std::string& text) {
             const std::size_t at = text.find("<?vmfixity");
             // +2 steps past "?>" so that the copy holds the whole first fixity instruction.
             const std::size_t end = text.find("?>", at) + 2;
             std::string copy = text.substr(at, end - at);
             // Toggles the character four from the end of the copy between '0' and '1', so the
             // duplicate inserted right after the original disagrees with it.
             copy[copy.size() - 4] = copy[copy.size() - 4] == '0' ? '1' : '0';
             text.insert(end, copy);
         },
         true},
        {"element after the document element",
         [](std::string& text) { text += "<velmoraPackage/>"; }, true},
        {"text after the document element", [](std::string& text) { text += "trailing"; }, true},
        {"character data before the document element",
         [](std::string& text) {
             replaceFirst(text, "<velmoraPackage", "<![CDATA[ x ]]><velmoraPackage");
         },
         true},
        {"another entry's name", renameFirst("elsewhere/f1.txt"), true},
        {"name with a line break and a tab", renameFirst("/a/\tb\r\n.txt"), true},
        {"name in character data", renameFirst("<![CDATA[/in/cdata.txt]]>"), true},
        {"name after a comment", renameFirst("<!-- c --> /after/comment.txt"), true},
        {"comment and instruction in an entry",
         [](std::string& text) {
             replaceFirst(text, "<DocumentData>", "<!-- note --><?other data?><DocumentData>");
         },
         true},
        {"entry start tag with an attribute",
         [](std::string& text) {
             replaceFirst(text, "<DocumentEncoding>", "<DocumentEncoding id=\"e\">");
         },
         true},
        {"data element cut out",
         [](std::string& text) {
             const std::size_t at = text.find("<DocumentData>");
             // 15 is the length of "</DocumentData>", so the whole data element, end tag included,
             // is removed.
             text.erase(at, text.find("</DocumentData>", at) + 15 - at);
         },
         true},
        {"forged include comment",
         [](std::string& text) {
             const std::size_t at = text.find("<DocumentData>");
             // The entry's data is replaced by a comment that the streaming reader must not take
             // at face value; it declines this case.
             text.replace(at, text.find("</DocumentData>", at) + 15 - at,
                          "<DocumentData ><!--WRFILEINCLUDE|FILEID1--></DocumentData>");
         },
         false},
        {"block inside character data",
         [](std::string& text) {
             replaceFirst(text, "<DocumentEncoding>", "<![CDATA[<DocumentEncoding>");
             replaceFirst(text, "</DocumentEncoding>", "</DocumentEncoding>]]>");
         },
         false},
        {"entry inside an entry",
         [](std::string& text) {
             replaceFirst(text, "</DocumentEncoding>", "");
             const std::size_t second = text.find("</DocumentEncoding>");
             text.insert(second, "</DocumentEncoding>");
         },
         false},
        {"not well-formed", [](std::string& text) { replaceFirst(text, "</velmoraPackage>", ""); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench bench;
        // What the document model cannot parse is not opened here: the streaming reader must
        // leave it to the opener, which reports it.
        const bool parses = std::string_view(c.name) != "not well-formed";
        const fs::path package = editedPackage(bench, c.edit, parses);
        const PackageReading opened = readPackageEntries(*bench.session);
        const fs::path temp = bench.session->tempFolder();
        // Streaming must leave the temp folder with as many files as before, even after writing
        // data for the callback.
        const std::size_t tempFiles = filesIn(temp);

        std::vector<PackageEntry> streamed;
        std::vector<std::string> data;
        const PackageStreamResult result = streamPackageEntries(
            package, {temp, !bench.settings.normalize}, true, [&](const PackageEntry& entry) {
                streamed.push_back(entry);
                data.push_back(entry.dataFile.empty() ? "" : test::readFile(entry.dataFile));
                return true;
            });
        EXPECT_EQ(filesIn(temp), tempFiles);
        // If the reader's decision to stream differs from the expected one, comparing entries
        // would be meaningless.
        ASSERT_EQ(result.streamed, c.streams);
        if (!result.streamed) {
            continue;
        }
        EXPECT_EQ(result.problem, opened.problem);
        EXPECT_EQ(result.entries, streamed.size());
        ASSERT_EQ(streamed.size(), opened.entries.size());
        for (std::size_t i = 0; i < streamed.size(); ++i) {
            SCOPED_TRACE(i);
            const PackageEntry& a = streamed[i];
            const PackageEntry& b = opened.entries[i];
            EXPECT_EQ(a.position, b.position);
            EXPECT_EQ(a.key, b.key);
            EXPECT_EQ(a.identifier, b.identifier);
            EXPECT_EQ(a.blockName, b.blockName);
            EXPECT_EQ(a.mark, b.mark);
            EXPECT_EQ(a.fixity, b.fixity);
            EXPECT_EQ(a.problem, b.problem);
            EXPECT_EQ(a.listed, b.listed);
            // Data is compared by content, because the two readers write their data to different
            // files.
            EXPECT_EQ(data[i], b.dataFile.empty() ? "" : test::readFile(b.dataFile));
        }
        // Without data, nothing is written and the entries are the same but for their files.
        std::size_t surveyed = 0;
        const PackageStreamResult survey = streamPackageEntries(
            package, {temp, !bench.settings.normalize}, false, [&](const PackageEntry& entry) {
                EXPECT_TRUE(entry.dataFile.empty());
                EXPECT_EQ(entry.problem, streamed[surveyed].problem);
                ++surveyed;
                return true;
            });
        EXPECT_EQ(survey.problem, result.problem);
        EXPECT_EQ(surveyed, streamed.size());
    }
}

// Extracting from the file entry by entry logs and writes what extracting the open package
// does, damage included.
TEST(PackageEntries, ExtractingFromTheFileMatchesTheOpenPackage) {
    const std::vector<std::function<void(std::string&)>> edits = {
        [](std::string&) {},
        [](std::string& text) { replaceFirst(text, "protected=\"Yes\"", "protected=\"Yxs\""); },
        [](std::string& text) { text += "trailing"; },
    };
    for (std::size_t e = 0; e < edits.size(); ++e) {
        SCOPED_TRACE(e);
        Workbench bench;
        const fs::path package = editedPackage(bench, edits[e]);
        // No selection dialog, a flat layout and the right password, so extraction runs unattended
        // and can unprotect the second file.
        bench.settings.showFileSelection = false;
        bench.settings.keepPaths = false;
        bench.password.password = "right";
        bench.log.clear();
        // Each side writes to its own folder, "opened" or "streamed"; the log lines name that
        // folder.
        bench.settings.extractPath = (bench.dir / "opened").string();
        const ExtractSummary opened = bench.extract->extractFiles();
        const std::vector<std::string> openedLog = bench.log.lines();

        bench.log.clear();
        const std::optional<ExtractSummary> streamed = bench.extract->extractPackageFile(
            package, {bench.session->tempFolder(), !bench.settings.normalize}, std::nullopt,
            [](const std::string&) {}, (bench.dir / "streamed").string());
        ASSERT_TRUE(streamed);
        EXPECT_EQ(streamed->extracted, opened.extracted);
        EXPECT_EQ(streamed->failed, opened.failed);
        std::vector<std::string> streamedLog = bench.log.lines();
        for (std::string& line : streamedLog) {
            // Log lines mention the destination, so "streamed" is rewritten to "opened" before the
            // logs are compared; 8 is its length, and the search resumes after the replacement.
            for (std::size_t at = line.find("streamed"); at != std::string::npos;
                 at = line.find("streamed", at)) {
                line.replace(at, 8, "opened");
            }
        }
        EXPECT_EQ(streamedLog, openedLog);
        for (const char* name : {"f0.txt", "f1.txt", "f2.txt"}) {
            // Compared by existence rather than content, so a file that one side fails to write
            // must be missing on the other side too.
            EXPECT_EQ(fs::exists(bench.dir / "streamed" / name),
                      fs::exists(bench.dir / "opened" / name));
        }
    }
}

}  // namespace
}  // namespace vel::packaging
