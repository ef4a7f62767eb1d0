/*
 * Tests runBatchBuild, which turns a list of source files into .xmlp packages in a build folder,
 * together with its metadata lines, its total time text and the list model behind the batch
 * window. A fixture gives each test a temporary folder, a string log, scripted message answers and
 * a FakeProgress. Its stepping clock and numbered cancel poll make logged times and cancel points
 * exact. The tests check the summary counters, the log lines and the package bytes for overwrite,
 * passwords, same-named sources, stop-on-error, cancel and refusal. Other tests check that several
 * worker threads, even when some cannot start, give the same log and packages as one.
 */
#include "packaging/batch_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/threads.h"
#include "platform/path_case.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

using platform::MessageAnswer;

// A clock that advances a fixed step per reading, and a cancel flag raised before a file.
class FakeProgress : public BatchProgress {
  public:
    // Each reading moves the clock by one step before returning it, so the readings go 0.25, 0.5,
    // 0.75 with the default step.
    double nowSeconds() override { return clock_ += step; }
    // Polls are counted over the object's whole life, across runs, and cancel is raised on the
    // poll numbered cancelAtPoll alone. The count starts at 1, so -1 is never reached.
    bool cancelRequested() override { return ++polls_ == cancelAtPoll; }

    double step = 0.25;
    int cancelAtPoll = -1;

  private:
    double clock_ = 0;
    int polls_ = 0;
};

class BatchBuildTest : public ::testing::Test {
  protected:
    BatchBuildTest() {
        // Only the build folder is created here; the temp folder is just named.
        options.buildFolder = dir / "out";
        options.tempFolder = dir / "~tmp";
        fs::create_directories(options.buildFolder);
    }

    BatchSummary run(const std::vector<BatchFile>& files,
                     const std::vector<std::string>& lines = {"<meta name=\"a\" content=\"b\"/>"}) {
        // One metadata line by default, so the question asked for an empty metadata list does not
        // come up.
        return runBatchBuild(files, lines, options, log, messages, progress);
    }
    bool logHas(const std::string& line) const {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }
    std::string package(const std::string& name) const {
        return test::readFile(dir / "out" / (name + ".xmlp"));
    }

    test::TempDir dir;
    BatchOptions options;
    engine::StringListLog log;
    test::ScriptedMessages messages;
    FakeProgress progress;
};

TEST_F(BatchBuildTest, CountsExistingPackagesAsProcessedButNotBuilt) {
    std::vector<BatchFile> files;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        files.push_back({dir.write(name, name), false, false});
    }
    // A package of two.txt already exists. With overwrite off it is counted as processed but not
    // rebuilt, which gives 3 processed and 2 built.
    engine::writeWholeFile(dir / "out" / "two.txt.xmlp", "old");
    options.overwrite = false;
    const BatchSummary s = run(files);
    EXPECT_EQ(s.processed, 3u);
    EXPECT_EQ(s.failed, 0u);
    EXPECT_EQ(s.built, 2u);
    EXPECT_EQ(package("two.txt"), "old");
    EXPECT_TRUE(logHas("Processing 3 files."));
    EXPECT_TRUE(logHas("File: 2 of 3"));
    // The fake clock makes the logged times exact: 0.25 is a single step.
    EXPECT_TRUE(logHas("Time to process: 0.25 Seconds"));
    EXPECT_TRUE(logHas("Number of files processed: 3"));
    EXPECT_TRUE(logHas("Number of packages built: 2"));
    EXPECT_TRUE(logHas("Total time to complete: 0.75 Seconds"));
}

TEST_F(BatchBuildTest, OnlyEncryptedRowsGetThePassword) {
    options.password = "pw";
    // Each row is path, compress, encrypt. Only secret.txt is encrypted, zipped.txt is compressed
    // only, and plain.txt is neither.
    const BatchSummary s = run({{dir.write("secret.txt", "s"), true, true},
                                {dir.write("zipped.txt", "z"), true, false},
                                {dir.write("plain.txt", "p"), false, false}});
    EXPECT_EQ(s.built, 3u);
    EXPECT_NE(package("secret.txt").find("<?vmcompression protected=\"Yes\"?>"), std::string::npos);
    EXPECT_NE(package("zipped.txt").find("<?vmcompression protected=\"No\"?>"), std::string::npos);
    // An uncompressed package carries no vmcompression instruction at all.
    EXPECT_EQ(package("plain.txt").find("vmcompression"), std::string::npos);
}

// The driver itself refuses protection without a password, whichever front end started it.
TEST_F(BatchBuildTest, EncryptedRowWithoutPasswordStopsBeforeAnyFile) {
    const BatchSummary s = run(
        {{dir.write("plain.txt", "p"), false, false}, {dir.write("secret.txt", "s"), true, true}});
    // The check runs before the first file, so even the plain file listed first is not built.
    EXPECT_FALSE(s.started);
    EXPECT_EQ(s.processed, 0u);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, platform::MessageKind::Error);
    EXPECT_EQ(messages.shown()[0].text, kEncryptNeedsPassword);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"*** Batch process stopped - " +
                                                    std::string(kEncryptNeedsPassword)});
    EXPECT_FALSE(fs::exists(dir / "out" / "plain.txt.xmlp"));
    EXPECT_FALSE(fs::exists(dir / "out" / "secret.txt.xmlp"));
}

// Sources from different folders with one file name would give one package: the first keeps
// it, each later one fails and names both sources.
TEST_F(BatchBuildTest, SecondSourceOfOnePackageNameFails) {
    const fs::path first = dir.write("d1/r.txt", "first");
    const fs::path second = dir.write("d2/r.txt", "second");
    const fs::path otherCase = dir.write("d2/R.txt", "other case");
    const fs::path missing = dir / "d1" / "gone.txt";
    const fs::path present = dir.write("d2/gone.txt", "present");
    engine::writeWholeFile(dir / "out" / "r.txt.xmlp", "from an earlier run");
    // Whether R.txt and r.txt are one name depends on the platform's path case folding, so the
    // expected counts branch on it.
    const bool namesFold = platform::foldPathCase("R") == platform::foldPathCase("r");

    // first builds r.txt. second clashes with it, and so does otherCase where case folds. missing
    // cannot be read, so the gone.txt name stays free for present.
    const BatchSummary s = run({{first, false, false},
                                {second, false, false},
                                {otherCase, false, false},
                                {missing, false, false},
                                {present, false, false}});
    EXPECT_EQ(s.processed, 5u);
    EXPECT_EQ(s.failed, namesFold ? 3u : 2u);  // second (, otherCase) and the missing one
    EXPECT_EQ(s.built, namesFold ? 2u : 3u);   // a failed first source claims no name
    EXPECT_TRUE(logHas("Number of packages built: " + std::to_string(s.built)));
    const std::string kept = package("r.txt");
    // The kept package names first's path and holds the Base64 block of its content. So the
    // earlier run's file was replaced by first, and second did not replace it.
    EXPECT_NE(kept.find(first.string()), std::string::npos);
    EXPECT_NE(kept.find(engine::encodeBlock("first")), std::string::npos);
    EXPECT_TRUE(logHas("Package File: " + (dir / "out" / "r.txt.xmlp").string() +
                       " was built in this run from " + first.string() + "; " + second.string() +
                       " has the same file name and would replace it."));
    EXPECT_NE(package("gone.txt").find(present.string()), std::string::npos);
    if (!namesFold) {
        EXPECT_NE(package("R.txt").find(otherCase.string()), std::string::npos);
    }

    log.clear();
    options.stopOnError = true;
    // With stopOnError, the clash at the second file stops the run: two files are processed and
    // present.txt is never begun.
    const BatchSummary stopped =
        run({{first, false, false}, {second, false, false}, {present, false, false}});
    EXPECT_EQ(stopped.processed, 2u);
    EXPECT_EQ(stopped.failed, 1u);
    EXPECT_TRUE(logHas("*** Package build failed - Process Stopped"));
}

TEST_F(BatchBuildTest, NoMetadataAsksFirst) {
    const BatchFile file{dir.write("a.txt", "a"), false, false};
    messages.answer(MessageAnswer::No);
    // An empty metadata list asks first, with Yes, No and Cancel. Answering No cancels before any
    // file.
    BatchSummary s = run({file}, {});
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, kNoMetadataQuestion);
    EXPECT_EQ(messages.shown()[0].buttons, platform::MessageButtons::YesNoCancel);
    EXPECT_FALSE(s.started);
    EXPECT_EQ(log.lines().back(), "Batch Process Cancelled.");
    EXPECT_FALSE(fs::exists(dir / "out" / "a.txt.xmlp"));

    messages.answer(MessageAnswer::Yes);
    s = run({file}, {});
    EXPECT_EQ(s.built, 1u);
    // Answering Yes builds the package with an empty PackageMetadata element.
    EXPECT_NE(package("a.txt").find("<PackageMetadata></PackageMetadata>"), std::string::npos);
}

TEST_F(BatchBuildTest, StopOnErrorCancelAndEmptyList) {
    const BatchFile good{dir.write("a.txt", "a"), false, false};
    const BatchFile missing{dir / "missing.txt", false, false};
    options.stopOnError = true;
    // The missing file fails first and stops the run, so the good file is not processed.
    BatchSummary s = run({missing, good});
    EXPECT_EQ(s.processed, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_TRUE(logHas("*** Package build failed - Process Stopped"));

    options.stopOnError = false;
    log.clear();
    s = run({missing, good});
    EXPECT_EQ(s.processed, 2u);
    EXPECT_EQ(s.built, 1u);

    log.clear();
    progress.cancelAtPoll = 5;  // three polls in the runs above: this run's second file
    s = run({good, good});
    // The cancel comes before the second good file, so one file is processed, and the log still
    // states the 2 files that were asked for.
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.processed, 1u);
    EXPECT_TRUE(logHas("*** Batch process stopped - user requested cancel"));
    EXPECT_TRUE(logHas("Number of files to process: 2"));

    log.clear();
    // An empty list logs a single stop line and nothing else.
    s = run({});
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"*** Batch process stopped - No files selected."});
}

// A package that would replace one of the run's own files stops the run before anything is
// built, whatever name the file goes by. The package of a.txt is out/a.txt.xmlp each time.
TEST(BatchInputs, RefusesToWriteAPackageOverAnInput) {
    // These are four ways for the package path of a.txt to name an input: another spelling through
    // "..", a hard link to b, a symbolic link to b, or listing the package among otherInputs.
    enum class Other { SpelledAnotherWay, HardLink, SymbolicLink, PasswordFile };
    for (const Other other :
         {Other::SpelledAnotherWay, Other::HardLink, Other::SymbolicLink, Other::PasswordFile}) {
        test::TempDir dir;
        fs::create_directories(dir / "out");
        const fs::path a = dir.write("a.txt", "a");
        const fs::path b = dir.write("b.txt", "the second source");
        const fs::path package = dir / "out" / "a.txt.xmlp";
        BatchOptions options;
        options.buildFolder = dir / "out";
        options.tempFolder = dir / "~tmp";
        std::vector<BatchFile> files{{a, true, false}};
        // The refusal names the input by the path it was given as, which is b for both links.
        fs::path input = b;  // the name the refusal gives
        switch (other) {
            case Other::SpelledAnotherWay:
                // The package file exists beforehand with b's text and must still hold it after
                // the refusal.
                fs::copy_file(b, package);
                input = dir / "out" / ".." / "out" / "a.txt.xmlp";
                files.push_back({input, true, false});
                break;
            case Other::HardLink:
                fs::create_hard_link(b, package);
                files.push_back({b, true, false});
                break;
            case Other::SymbolicLink:
                fs::create_symlink(b, package);
                files.push_back({b, true, false});
                break;
            case Other::PasswordFile:
                fs::copy_file(b, package);
                input = package;
                options.otherInputs.push_back(package);
                break;
        }
        engine::StringListLog log;
        test::ScriptedMessages messages;
        // A plain BatchProgress, since no timing or cancel matters here.
        BatchProgress progress;
        const BatchSummary s = runBatchBuild(files, {"<meta name=\"a\" content=\"b\"/>"}, options,
                                             log, messages, progress);
        const auto name = static_cast<int>(other);
        EXPECT_TRUE(s.refused) << name;
        EXPECT_FALSE(s.started) << name;
        ASSERT_EQ(messages.shown().size(), 1u) << name;
        EXPECT_EQ(messages.shown()[0].kind, platform::MessageKind::Error);
        EXPECT_EQ(messages.shown()[0].text,
                  "Batch process stopped - the package " + package.string() +
                      " would be written over the input file " + input.string() + ".")
            << name;
        EXPECT_EQ(test::readFile(package), "the second source") << name;
        // The out folder holds only the file that was there beforehand, so nothing was built, not
        // even a.txt's package.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
            << name << ": nothing built";
    }
}

TEST(BatchMetadata, GatheredFromGridRowsAndSubject) {
    // Title Words becomes titlewords and A is trimmed. The blank Creator value is dropped, and the
    // empty subject gives no line.
    EXPECT_EQ(
        gatherBatchMetadataLines({{" Title Words ", " A "}, {"Creator", "  "}}, "", "Subject"),
        std::vector<std::string>{"<meta name=\"titlewords\" content=\"A\"/>"});
    // With no rows, the subject alone gives one line, with its value trimmed and its meta name as
    // given.
    EXPECT_EQ(gatherBatchMetadataLines({}, " Finance ", "Custom Subject"),
              std::vector<std::string>{"<meta name=\"Custom Subject\" content=\"Finance\"/>"});
}

// Values that XML does not allow as they stand still give a package that reads back unchanged.
TEST_F(BatchBuildTest, MetadataIsEscaped) {
    const std::string value = "A & B \"x\" <y>";
    // makeMetadataLine escapes both name and value, so the package parses and each attribute reads
    // back exactly.
    run({{dir.write("a.txt", "a"), false, false}}, {makeMetadataLine("n&<\"", value)});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "out" / "a.txt.xmlp").c_str()));
    const pugi::xml_node meta = doc.child("velmoraPackage").child("PackageMetadata").child("meta");
    EXPECT_STREQ(meta.attribute("name").value(), "n&<\"");
    EXPECT_EQ(meta.attribute("content").value(), value);
}

TEST(BatchTime, TotalTimeUnits) {
    // 90 seconds is over a minute and shows as 1.5 Minutes. Exactly 60 still shows in seconds, so
    // minutes are used only above 60.
    EXPECT_EQ(formatTotalTime(90), "1.5 Minutes");
    EXPECT_EQ(formatTotalTime(42.5), "42.5 Seconds");
    EXPECT_EQ(formatTotalTime(60), "60 Seconds");
}

}  // namespace
}  // namespace vel::packaging

namespace vel::packaging {
namespace {

// Drops the lines that carry a clock reading: dates and processing times.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // rfind at position 0 tests only for a prefix.
        if (line.rfind("Time to process:", 0) != 0 && line.rfind("Total time", 0) != 0 &&
            line.rfind("Batch Processing Started", 0) != 0 &&
            line.rfind("Batch processing completed", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Several workers give the log, counters and packages of one: a mix of compressed, plain,
// missing, existing and same-named files, in list order.
TEST(BatchWorkers, SameLogSummaryAndPackagesAsOneWorker) {
    test::TempDir dir;
    std::vector<BatchFile> files;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        files.push_back(
            {dir.write(name, std::string(1000 * (i + 1), char('a' + i))), i % 2 == 0, i == 4});
    }
    files.push_back({dir / "missing.txt", true, false});
    fs::create_directories(dir / "sub");
    // sub/f1.txt has the same file name as f1.txt, so it fails as a later source. Together with
    // missing.txt, that makes the 2 failures.
    files.push_back({dir.write("sub/f1.txt", "same name as f1"), false, false});
    std::vector<std::vector<std::string>> logs;
    std::vector<std::vector<std::string>> packages;
    // On three workers, also when no thread or only one can start: the files then go to the
    // threads there are, or are built by the caller.
    const std::pair<std::size_t, std::optional<unsigned>> runs[] = {
        {1, std::nullopt}, {3, std::nullopt}, {3, 1u}, {3, 2u}};
    // Each run gets its own build folder, named after its job count and failFrom, with 0 when
    // failFrom is unset. All runs share the same source files.
    for (const auto& [jobs, failFrom] : runs) {
        engine::setThreadStartsFailingFrom(failFrom);
        BatchOptions options;
        options.buildFolder =
            dir / ("out" + std::to_string(jobs) + "-" + std::to_string(failFrom.value_or(0)));
        options.tempFolder = dir / "~tmp";
        options.password = "secret";
        options.overwrite = false;
        options.jobs = jobs;
        fs::create_directories(options.buildFolder);
        // f7's package exists already and overwrite is off, so it stays "old" in every run. Of the
        // 11 files, f7 counts as processed but not built, and 2 fail, which leaves 8 built.
        engine::writeWholeFile(options.buildFolder / "f7.txt.xmlp", "old");
        engine::StringListLog log;
        test::ScriptedMessages messages;
        BatchProgress progress;
        const BatchSummary s = runBatchBuild(files, {"<meta name=\"a\" content=\"b\"/>"}, options,
                                             log, messages, progress);
        EXPECT_EQ(s.processed, 11u);
        EXPECT_EQ(s.failed, 2u);
        EXPECT_EQ(s.built, 8u);
        std::vector<std::string> lines;
        for (std::string line : withoutTimes(log.lines())) {
            // The output folder differs between the two runs.
            const std::string folder = options.buildFolder.string();
            if (auto at = line.find(folder); at != std::string::npos) {
                // Only the first occurrence of the folder on a line is replaced.
                line.replace(at, folder.size(), "OUT");
            }
            lines.push_back(line);
        }
        logs.push_back(lines);
        std::vector<std::string> texts;
        for (int i = 0; i < 9; ++i) {
            texts.push_back(
                test::readFile(options.buildFolder / ("f" + std::to_string(i) + ".txt.xmlp")));
        }
        packages.push_back(texts);
        // Thread starts are set to succeed again after each run, so the next run starts with its
        // own setting.
        engine::setThreadStartsFailingFrom(std::nullopt);
    }
    for (std::size_t run = 1; run < packages.size(); ++run) {
        EXPECT_EQ(logs[0], logs[run]) << run;
        // Protected archives carry a random salt; every other package is the same byte for byte.
        for (int i = 0; i < 9; ++i) {
            if (i != 4) {
                EXPECT_EQ(packages[0][i], packages[run][i]) << i << " in run " << run;
            }
        }
        EXPECT_EQ(packages[run][7], "old");
    }
}

// Files named after their content, in the test's folder.
std::vector<BatchFile> workerFiles(const test::TempDir& dir,
                                   std::initializer_list<const char*> names, bool compress) {
    std::vector<BatchFile> files;
    for (const char* name : names) {
        // Each file's content is its own name, and no file is encrypted.
        files.push_back({dir.write(name, name), compress, false});
    }
    return files;
}

BatchOptions workerOptions(const test::TempDir& dir, std::size_t jobs) {
    BatchOptions options;
    options.buildFolder = dir / "out";
    options.tempFolder = dir / "~tmp";
    options.jobs = jobs;
    fs::create_directories(options.buildFolder);
    return options;
}

// A cancel noticed before the second file leaves the files after it unbegun, on workers too.
TEST(BatchWorkers, CancelBeginsNoLaterFile) {
    test::TempDir dir;
    const std::vector<BatchFile> files =
        workerFiles(dir, {"a.txt", "b.txt", "c.txt", "d.txt"}, true);
    const BatchOptions options = workerOptions(dir, 3);
    engine::StringListLog log;
    test::ScriptedMessages messages;
    FakeProgress progress;
    // Poll 1 comes before a.txt and poll 2 before b.txt, so the cancel leaves only a.txt built,
    // even with three workers.
    progress.cancelAtPoll = 2;
    const BatchSummary s = runBatchBuild(files, {"<meta name=\"a\" content=\"b\"/>"}, options, log,
                                         messages, progress);
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.processed, 1u);
    EXPECT_EQ(s.built, 1u);
    EXPECT_TRUE(fs::exists(dir / "out" / "a.txt.xmlp"));
    for (const char* name : {"b.txt.xmlp", "c.txt.xmlp", "d.txt.xmlp"}) {
        EXPECT_FALSE(fs::exists(dir / "out" / name)) << name;
    }
}

#if defined(__linux__)
std::size_t threadsOfThisProcess() {
    std::size_t threads = 0;
    // On Linux, each thread of the process has one entry under /proc/self/task.
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// Workers start as files are handed to them: a short list with a large -j starts a thread per
// file at most, not one per job.
TEST(BatchWorkers, StartNoMoreThreadsThanFiles) {
    class CountingThreads : public BatchProgress {
      public:
        void fileStarting(std::size_t, std::size_t, const fs::path&) override {
            // Records the highest thread count seen as each file starts, while the workers are
            // running.
            most = std::max(most, threadsOfThisProcess());
        }
        std::size_t most = 0;
    };
    test::TempDir dir;
    const std::vector<BatchFile> files = workerFiles(dir, {"a.txt", "b.txt", "c.txt"}, false);
    const BatchOptions options = workerOptions(dir, 64);
    engine::StringListLog log;
    test::ScriptedMessages messages;
    CountingThreads progress;
    const std::size_t before = threadsOfThisProcess();
    const BatchSummary s = runBatchBuild(files, {"<meta name=\"a\" content=\"b\"/>"}, options, log,
                                         messages, progress);
    EXPECT_EQ(s.built, 3u);
    EXPECT_GT(progress.most, 0u);
    // At most one thread per file was added to the count from before the run, although 64 jobs
    // were allowed.
    EXPECT_LE(progress.most, before + files.size());
}
#endif

// The window's list: paths unique whatever their case, the compress and encrypt rules, and the
// password that an encrypted row needs.
TEST(BatchList, RowsAndTheirChoices) {
    BatchListModel list;
    // report.DOC differs from Report.doc only in case and is not added, so two of the three paths
    // are new. /D/B.TXT repeats /d/b.txt in the same way, so the second call adds one.
    EXPECT_EQ(list.add({"/d/Report.doc", "/d/report.DOC", "/d/b.txt"}), 2u);
    EXPECT_EQ(list.add({"/D/B.TXT", "/d/c.pdf"}), 1u);
    ASSERT_EQ(list.rows.size(), 3u);
    // A newly added row is compressed and not encrypted.
    EXPECT_TRUE(list.rows[2].compress && !list.rows[2].encrypt);

    list.compressNone();
    // Turning encryption on for a row turns its compression on too, and an encrypted row makes
    // checkBatch ask for a password.
    list.toggleEncrypt(1);
    EXPECT_TRUE(list.rows[1].encrypt && list.rows[1].compress);
    EXPECT_FALSE(list.rows[0].compress);
    EXPECT_EQ(list.checkBatch(), kEncryptNeedsPassword);
    EXPECT_EQ(list.firstColumnCaption(), "File Names");
    list.password = "pw";
    EXPECT_EQ(list.checkBatch(), "");
    EXPECT_EQ(list.firstColumnCaption(), "File Names (password protection enabled)");

    list.encryptAll();
    // encryptNone clears encryption but leaves the compression that encryptAll set on each row.
    list.encryptNone();
    for (const BatchFile& row : list.rows) {
        EXPECT_TRUE(row.compress && !row.encrypt);
    }
    list.toggleEncrypt(0);
    list.compressNone();
    // compressNone on an encrypted row clears both its flags.
    EXPECT_FALSE(list.rows[0].encrypt || list.rows[0].compress);

    // Indexes may repeat or be out of range: rows 2 and 0 go, 9 is ignored, and b.txt is left.
    list.remove({2, 0, 2, 9});
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].path, "/d/b.txt");
}

}  // namespace
}  // namespace vel::packaging
