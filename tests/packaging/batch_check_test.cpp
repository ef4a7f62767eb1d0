/*
 * Tests the batch check that runs before packaging. It covers the Windows and hidden name rules,
 * then runs checkBatch over a temporary tree where each file is made to raise one problem flag. It
 * also covers how the hidden rule and overwrite option decide what is packaged, a run without
 * hashing, runs on several workers and the CSV report writer. The fixture holds a temporary
 * directory, the file list as strings, options whose build folder lies inside that directory, and
 * a progress object passed to checkBatch. Tests fill the list, call checkBatch, then compare each
 * file's problem bits by its index in the list.
 */
#include "packaging/batch_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/file_io.h"
#include "metadata/csv_table.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

// windowsNameProblem returns an empty string for an acceptable name. Reserved device names are
// caught with any letter case and with an extension ("Con.txt", "LPT9.log"), but "lpt0" and
// "console" pass. Forbidden characters, a trailing dot or space and a control character are
// problems, while bytes above 127 are not.
TEST(BatchCheck, TellsWindowsNamesApart) {
    const struct {
        const char* name;
        bool problem;
    } cases[] = {
        {"report.doc", false}, {"con", true},          {"Con.txt", true}, {"LPT9.log", true},
        {"lpt0.log", false},   {"console.txt", false}, {"a<b", true},     {"what?", true},
        {"a:b", true},         {"back\\slash", true},  {"dot.", true},    {"blank ", true},
        {"tab\tname", true},   {"caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!windowsNameProblem(c.name).empty(), c.problem) << c.name;
    }
    // Hidden names are the dot-prefixed ones plus a few fixed names, matched without regard to
    // letter case, as "DESKTOP.INI" shows.
    for (const char* hidden : {".DS_Store", ".git", "Thumbs.db", "desktop.ini", "DESKTOP.INI"}) {
        EXPECT_TRUE(isHiddenName(hidden)) << hidden;
    }
    // Only the whole name counts, so a known hidden name with a further extension is not hidden.
    EXPECT_FALSE(isHiddenName("thumbs.db.txt"));
}

class BatchCheckTest : public ::testing::Test {
  protected:
    // Package names are checked against this folder, which tests create themselves when they need
    // an existing package in it.
    BatchCheckTest() { options.buildFolder = dir / "out"; }

    // The problems of each file, by its name in the test tree.
    test::TempDir dir;
    // Lists the files as the batch keeps them, as text.
    void list(const std::vector<fs::path>& paths) {
        // Clearing first makes each call replace the list, so indexes in the expectations match
        // the order given here.
        files.clear();
        for (const fs::path& path : paths) {
            files.push_back(path.string());
        }
    }

    std::vector<std::string> files;
    BatchCheckOptions options;
    BatchProgress progress;
};

TEST_F(BatchCheckTest, FindsEveryProblemOfATestTree) {
    // 251 characters plus ".txt" plus the ".xmlp" package suffix makes a 260-character package
    // name.
    const std::string longName(251, 'n');  // its package name cannot be a file name
    // Only the directory name is long, so the file trips the long-path rule rather than the
    // long-name one.
    const fs::path deep = dir / std::string(250, 'd') / "file.txt";
    list({
        dir.write("in/a.txt", "same"),
        dir.write("in/sub/copy.txt", "same"),
        dir.write("in/empty.txt", ""),
        dir.write("in/.DS_Store", "x1"),
        dir.write("in/Thumbs.db", "x2"),
        dir.write("in/aux.txt", "x3"),
        dir.write("in/trailing.", "x4"),
        dir.write("in/" + longName + ".txt", "x5"),
        dir.write(deep.lexically_relative(dir.path()).string(), "x6"),
        dir.write("in/Case.txt", "x7"),
        dir.write("in/other/case.txt", "x8"),
        dir.write("in/caf\xC3\xA9.txt", "x9"),
        dir.write("in/other/cafe\xCC\x81.txt", "x10"),
        dir.write("in/other/a.txt", "x11"),
        dir / "in/missing.txt",
        dir.path(),
        dir.write("in/existing.txt", "x12"),
    });
    // A package already in the build folder under existing.txt's package name gives file 16
    // kPackageExists.
    fs::create_directories(options.buildFolder);
    engine::writeWholeFile(options.buildFolder / "existing.txt.xmlp", "old");
    const BatchCheck check = checkBatch(files, options, progress);

    // Each file is expected to carry exactly one flag, or none. In a clash the later file is
    // flagged and the earlier stays clean: 9 and 10 differ only in letter case, 11 and 12 pair the
    // same way, and 13's package name a.txt.xmlp is already claimed by file 0. The missing path
    // and the directory itself get kMissing and kNotRegular.
    const struct {
        std::size_t file;
        std::uint32_t problems;
    } expected[] = {
        {0, 0},
        {1, kDuplicate},
        {2, kZeroBytes},
        {3, kHidden},
        {4, kHidden},
        {5, kWindowsName},
        {6, kWindowsName},
        {7, kLongName},
        {8, kLongPath},
        {9, 0},
        {10, kNameFormClash},
        {11, 0},
        {12, kNameFormClash},
        {13, kPackageNameTaken},
        {14, kMissing},
        {15, kNotRegular},
        {16, kPackageExists},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(check.files[e.file].problems, e.problems) << files[e.file];
    }
    // Only some kinds of problem make a file fail; this tree is expected to hold four such files,
    // which makes the batch not clean.
    EXPECT_EQ(check.failing, 4u);
    EXPECT_FALSE(check.clean());
    // sameContents holds the list index of the earlier file with equal contents, and
    // describeProblems turns it into that file's name through the list.
    EXPECT_EQ(check.files[1].sameContents, 0u);
    EXPECT_EQ(describeProblems(check.files[1], files[1], files), "same contents as " + files[0]);
    // File 2 has zero bytes, yet it still gets a digest.
    EXPECT_EQ(sha256Hex(check.files[2]),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Checking writes no packages; only the folder made above exists.
    EXPECT_FALSE(fs::exists(options.buildFolder / "a.txt.xmlp"));
}

// Include leaves the hidden file unflagged and Report flags it, yet both package two files.
// Exclude with overwrite off marks the hidden file left out and keeps the old package of kept.txt,
// so nothing is packaged. clean() holds in every case, so none of these flags fail the batch.
TEST_F(BatchCheckTest, HiddenRuleAndOverwriteDecideWhatIsPackaged) {
    list({dir.write("in/.hidden", "h"), dir.write("in/kept.txt", "k")});
    fs::create_directories(options.buildFolder);
    engine::writeWholeFile(options.buildFolder / "kept.txt.xmlp", "old");
    const struct {
        HiddenRule rule;
        bool overwrite;
        std::uint32_t hidden;
        std::uint32_t kept;
        std::size_t toPackage;
    } cases[] = {
        {HiddenRule::Include, true, 0, kPackageExists, 2},
        {HiddenRule::Report, true, kHidden, kPackageExists, 2},
        {HiddenRule::Exclude, false, kLeftOut, kPackageKept, 0},
    };
    for (const auto& c : cases) {
        options.hidden = c.rule;
        options.overwrite = c.overwrite;
        const BatchCheck check = checkBatch(files, options, progress);
        EXPECT_EQ(check.files[0].problems, c.hidden);
        EXPECT_EQ(check.files[1].problems, c.kept);
        EXPECT_EQ(check.toPackage, c.toPackage);
        EXPECT_TRUE(check.clean());
    }
}

// Without hashing no digest is made, so two files with equal contents are not found to be
// duplicates. Their sizes are still read.
TEST_F(BatchCheckTest, NoHashingLeavesDigestsOutAndFindsNoDuplicates) {
    list({dir.write("a", "same"), dir.write("b", "same")});
    options.hash = false;
    options.jobs = 2;
    const BatchCheck check = checkBatch(files, options, progress);
    EXPECT_EQ(check.files[1].problems, 0u);
    EXPECT_EQ(sha256Hex(check.files[1]), "");
    EXPECT_EQ(check.files[1].size, 4u);
}

// File i holds the text of i % 350, so file i from 350 up repeats file i - 350; for example, 351
// and 1 both hold "1". With three workers, the file flagged as the duplicate must still be the
// later one in list order.
TEST_F(BatchCheckTest, ManyFilesOnWorkersGiveTheSameFindings) {
    for (int i = 0; i < 700; ++i) {
        files.push_back(dir.write("many/f" + std::to_string(i), std::to_string(i % 350)).string());
    }
    options.jobs = 3;
    const BatchCheck check = checkBatch(files, options, progress);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(check.files[i].problems, i < 350 ? 0u : std::uint32_t(kDuplicate)) << i;
        if (i >= 350) {
            EXPECT_EQ(check.files[i].sameContents, i - 350);
        }
    }
}

// The source name contains a comma and the problems cell holds a semicolon and quotes, so the
// read-back shows both are quoted and restored.
TEST_F(BatchCheckTest, ReportIsASheetAndNeverReplacesAnInput) {
    const fs::path source = dir.write("in/a,b.txt", "x");
    const fs::path report = dir / "report.csv";
    // The index is ignored; the single row is the same whatever number it is called with.
    const auto row = [&](std::size_t) {
        return ReportRow{source, dir / "out/a,b.txt.xmlp", 1, "ab", "one; \"two\""};
    };
    writeBatchReport(report, 1, row, {source});
    const metadata::CsvTable table = metadata::readCsvFile(report);
    EXPECT_TRUE(table.byteOrderMark);
    EXPECT_EQ(table.header.fields,
              (std::vector<std::string>{"source", "package", "size", "sha256", "problems"}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].fields,
              (std::vector<std::string>{source.string(), (dir / "out/a,b.txt.xmlp").string(), "1",
                                        "ab", "one; \"two\""}));
    // Naming an input as the report target throws, and the next line confirms the input's contents
    // were not touched.
    EXPECT_THROW(writeBatchReport(source, 1, row, {source}), engine::IoError);
    EXPECT_EQ(test::readFile(source), "x");
}

}  // namespace
}  // namespace vel::packaging
