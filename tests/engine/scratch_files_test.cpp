// Scratch files of the engine: each is a file of its own maker, never one that happened to have
// the name, and runs sharing one program folder never meet in them.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include "engine/base64_block.h"
#include "engine/batch_package.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/package_conversion.h"
#include "engine/package_splitter.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

// Builds a minimal package in memory, with CRLF line ends and one DocumentEncoding element per
// block, in order. Each element has the same FileIdentifier, so a split yields one data file per
// block and they can be told apart only by content and position.
std::string packageOf(const std::vector<std::string>& blocks) {
    std::string text =
        "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n"
        "</PackageMetadata>\r\n";
    for (const std::string& block : blocks) {
        text +=
            "<DocumentEncoding>\r\n<EncodingMetadata>\r\n<FileIdentifier>f.bin</FileIdentifier>"
            "\r\n</EncodingMetadata>\r\n<DocumentData>" +
            block + "</DocumentData>\r\n</DocumentEncoding>\r\n";
    }
    return text + "</velmoraPackage>";
}

// The true flag marks the block as compressed. EXPECT_TRUE is used because ASSERT cannot return
// from a function that yields a value. A failed decode is still recorded, and the bytes read back
// are then compared against whatever is in the output file.
std::string decodeCompressed(const fs::path& block, const fs::path& output) {
    NullLog log;
    EXPECT_TRUE(DecodeFile(block, output, true, "", log).ok);
    return test::readFile(output);
}

// Describes one scenario. Each name in foreign is written before run with the text "someone else's
// " plus the name. After run, each of those files must still hold that exact text.
struct ForeignCase {
    const char* name;
    // Files that exist before the operation and belong to someone else; relative to the folder.
    std::vector<std::string> foreign;
    std::function<void(const test::TempDir&)> run;
};

// Every case plants files at names the operation could pick for its scratch or backup files, then
// runs the operation. Afterwards those files must be unchanged, and ~tmp must hold nothing but the
// planted files.
TEST(ScratchFiles, FilesAtTheWantedNamesAreLeftAlone) {
    const std::string bytes = test::randomBytes(3000, 7);
    const ForeignCase cases[] = {
        {"compressing an input that has the archive's name",
         {},
         [&](const test::TempDir& dir) {
             // The input's own name is the compressed target's name plus ".~tmp". Encoding must
             // not use the input as its scratch file. The input stays byte for byte the same, and
             // the result still decodes back to it.
             const fs::path notes = dir.write("notes.~tmp", bytes);
             NullLog log;
             ASSERT_TRUE(EncodeFile(notes, dir / "notes", true, "", log).ok);
             EXPECT_EQ(test::readFile(notes), bytes);
             EXPECT_EQ(decodeCompressed(dir / "notes", dir / "back.bin"), bytes);
         }},
        {"decoding beside an unrelated OUT.~tmp and OUT.~part",
         {"out.bin.~tmp", "out.bin.~part", "out1.bin.~tmp"},
         [&](const test::TempDir& dir) {
             NullLog log;
             // The planted out.bin.~tmp and out.bin.~part are the names a decode to out.bin could
             // reach for first.
             ASSERT_TRUE(EncodeFile(dir.write("in.bin", bytes), dir / "block", true, "", log).ok);
             EXPECT_EQ(decodeCompressed(dir / "block", dir / "out.bin"), bytes);
         }},
        {"batch with another run's block name in ~tmp",
         {"~tmp/scan.tif.~tmp", "~tmp/scan.tif.~tmp.~tmp", "out/scan.tif.xmlp.~part"},
         [&](const test::TempDir& dir) {
             BatchPackageRequest request;
             request.source = dir.write("scan.tif", bytes);
             request.outputFolder = dir / "out";
             request.tempFolder = dir / "~tmp";
             request.compress = true;
             NullLog log;
             // The planted names mirror those this source would produce, both in ~tmp and beside
             // the package in out.
             ASSERT_TRUE(BuildBatchPackage(request, log).built);
             const std::string package = test::readFile(dir / "out" / "scan.tif.xmlp");
             // Only checks that a data element was written. The bytes themselves are covered by
             // the planted-file check after run.
             EXPECT_NE(package.find("<DocumentData>"), std::string::npos);
         }},
        {"split with ~WRTMP names taken",
         {"~tmp/~WRTMP", "~tmp/~WRTMP1"},
         [&](const test::TempDir& dir) {
             EmbeddedFiles files;
             test::ScriptedMessages messages;
             std::string definition;
             std::string message;
             // With ~WRTMP and ~WRTMP1 taken, the data file must get ~WRTMP2, the next free
             // number. This matches the MakeUniqueFileName numbering in the text utility tests.
             SplitPackage(dir.write("p.xmlp", packageOf({encodeBlock(bytes)})), dir / "~tmp",
                          definition, files, messages, message);
             ASSERT_EQ(files.data.size(), 1u);
             EXPECT_EQ(files.data.at(0).value, (dir / "~tmp" / "~WRTMP2").string());
             EXPECT_EQ(test::readFile(files.data.at(0).value), encodeBlock(bytes));
             // These calls run in this order so that ~tmp ends up holding only the two planted
             // names when the loop counts its entries.
             SaveEmbeddedFiles(files);
             DeleteSavedTempFiles(files);
             DeleteEmbeddedTempFiles(files);
         }},
        {"conversion with its raw and backup names taken",
         {"~tmp/m.xmlp.~tmp", "~tmp/m.xmlp.~tmp.~tmp", "m.xmlp.bak"},
         [&](const test::TempDir& dir) {
             // Builds a first-generation package: the raw bytes sit between WRENFDEMBEDFILE
             // markers inside an XML comment. After conversion, the package must contain
             // encodeBlock(bytes) instead.
             const fs::path package =
                 dir.write("m.xmlp", "<quillbinder><!-- WRENFDEMBEDFILE" + bytes +
                                         "WRENFDEMBEDFILE --></quillbinder>");
             StringListLog log;
             ASSERT_TRUE(ConvertFirstGenerationPackage(package, log, true, dir / "~tmp"));
             EXPECT_NE(test::readFile(package).find(encodeBlock(bytes)), std::string::npos);
         }},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so the planted files of one case never count against
        // another.
        const test::TempDir dir;
        for (const std::string& name : c.foreign) {
            dir.write(name, "someone else's " + name);
        }
        c.run(dir);
        for (const std::string& name : c.foreign) {
            EXPECT_EQ(test::readFile(dir / name), "someone else's " + name);
        }
        // Some cases never create ~tmp, so the count is made only when the folder exists.
        if (fs::exists(dir / "~tmp")) {
            std::size_t left = 0;
            for (const auto& entry : fs::directory_iterator(dir / "~tmp")) {
                (void)entry;
                ++left;
            }
            // rfind(prefix, 0) == 0 is a starts-with test. In the batch case, two of the three
            // planted names lie under ~tmp, so exactly two entries may remain.
            EXPECT_EQ(left, static_cast<std::size_t>(std::count_if(
                                c.foreign.begin(), c.foreign.end(),
                                [](const auto& n) { return n.rfind("~tmp/", 0) == 0; })))
                << "only the foreign files stay in ~tmp";
        }
    }
}

// Several runs start together on one program folder, round after round, and each checks that
// what it produced carries its own data.
constexpr int kRuns = 4;
constexpr int kRounds = 40;

// Four threads split their own 60-entry packages into one shared ~tmp in each of 40 rounds. All
// threads pass the barrier three times per round, so every split in a round overlaps.
TEST(ScratchFiles, ParallelSplitsNeverShareADataFile) {
    constexpr int kEntries = 60;
    const test::TempDir dir;
    std::vector<std::vector<std::string>> blocks(kRuns);
    std::vector<fs::path> packages;
    for (int run = 0; run < kRuns; ++run) {
        for (int entry = 0; entry < kEntries; ++entry) {
            // Seeds are run * 100 + entry. Since entry stays below 100, no two blocks share a
            // seed: for example, run 1, entry 5 gives 105, above run 0's range of 0 to 59.
            blocks[run].push_back(encodeBlock(test::randomBytes(6, run * 100 + entry)));
        }
        packages.push_back(dir.write("p" + std::to_string(run) + ".xmlp", packageOf(blocks[run])));
    }
    // Every thread must reach each arrive_and_wait the same number of times, or the others wait
    // for ever. That is why a throwing split is caught rather than left to end the thread.
    std::barrier start(kRuns);
    std::vector<int> mismatches(kRuns, 0);
    std::vector<std::thread> threads;
    for (int run = 0; run < kRuns; ++run) {
        threads.emplace_back([&, run] {
            test::ScriptedMessages messages;
            for (int round = 0; round < kRounds; ++round) {
                EmbeddedFiles files;
                std::string definition;
                std::string message;
                start.arrive_and_wait();
                try {
                    SplitPackage(packages[run], dir / "~tmp", definition, files, messages, message);
                } catch (const std::exception&) {
                    // An empty list makes the size check below count the failure as a mismatch,
                    // and the round still reaches every barrier.
                    files.data.clear();
                }
                start.arrive_and_wait();  // every run has written its files before any check
                if (files.data.size() != kEntries) {
                    ++mismatches[run];
                }
                // The i < kEntries bound keeps the blocks[run] index in range if a split returned
                // more files than expected.
                for (std::size_t i = 0; i < files.data.size() && i < kEntries; ++i) {
                    if (test::readFile(files.data.at(i).value) != blocks[run][i]) {
                        ++mismatches[run];
                    }
                }
                // No run deletes its files, or starts the next round's split, until every run has
                // finished reading.
                start.arrive_and_wait();
                DeleteEmbeddedTempFiles(files);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kRuns, 0));
    // Every data file created across all rounds must have been deleted by DeleteEmbeddedTempFiles.
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
}

// Four threads package a file of the same name from separate folders through one shared ~tmp, for
// 40 rounds each. Each thread checks that its package decodes to the bytes it wrote in that round.
TEST(ScratchFiles, ParallelBatchRunsEachPackageTheirOwnFile) {
    const test::TempDir dir;
    std::barrier start(kRuns);
    std::vector<int> mismatches(kRuns, 0);
    std::vector<std::thread> threads;
    for (int run = 0; run < kRuns; ++run) {
        threads.emplace_back([&, run] {
            // The same file name in every run: the block names in ~tmp start alike.
            const std::string folder = "run" + std::to_string(run);
            BatchPackageRequest request;
            request.outputFolder = dir / folder / "out";
            request.tempFolder = dir / "~tmp";
            // Runs 0 and 2 compress while runs 1 and 3 do not, so both paths share ~tmp at once.
            request.compress = run % 2 == 0;
            // The output keeps the same name every round, so each build replaces the last one.
            request.overwrite = true;
            fs::create_directories(request.outputFolder);
            NullLog log;
            for (int round = 0; round < kRounds; ++round) {
                // The seed run * 1000 + round gives new content per round and per run, because
                // rounds stay below 1000. A package left over from an earlier round, or taken from
                // another run, would not match.
                const std::string bytes = test::randomBytes(2000, run * 1000 + round);
                request.source = dir.write(folder + "/report.doc", bytes);
                start.arrive_and_wait();
                if (!BuildBatchPackage(request, log).built) {
                    ++mismatches[run];
                    continue;
                }
                const std::string package =
                    test::readFile(request.outputFolder / "report.doc.xmlp");
                // 14 is the length of "<DocumentData>", so from points at the first character of
                // the block.
                const std::size_t from = package.find("<DocumentData>") + 14;
                const std::size_t to = package.find("</DocumentData>");
                // The compressed block goes to a file because decodeCompressed works on paths.
                writeWholeFile(dir / folder / "block", package.substr(from, to - from));
                std::string back;
                if (request.compress) {
                    back = decodeCompressed(dir / folder / "block", dir / folder / "back");
                } else {
                    back = decodeBlock(package.substr(from, to - from));
                }
                if (back != bytes) {
                    ++mismatches[run];
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kRuns, 0));
    // ~tmp may never have been created. If it was, no scratch file may remain.
    EXPECT_TRUE(!fs::exists(dir / "~tmp") || fs::is_empty(dir / "~tmp"));
}

}  // namespace
}  // namespace vel::engine
