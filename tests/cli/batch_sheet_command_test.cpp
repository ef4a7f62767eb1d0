// batch with metadata from a sheet, the dry run and the report, end to end in process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "cli_runner.h"
#include "engine/file_io.h"
#include "metadata/csv_table.h"
#include "metadata/grid_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Fixture for the sheet tests: the temporary folder, the output streams and run() come from
// CliRunner, and the helpers below read back what a run left in that folder.
class BatchSheetTest : public ::testing::Test, public test::CliRunner {
  protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Reads the package built for the input named `name` from the "out" folder, so it finds only
    // packages of runs given -o path("out").
    std::string package(const std::string& name) const {
        return test::readFile(dir / "out" / (name + ".xmlp"));
    }
    // Substring test used for every check of package text and messages; a part matches anywhere,
    // so an expected run of lines must be written out whole, CRLF breaks included.
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// The sheet has a header row naming File and three columns. Each data row's values join the shared
// --meta values in its file's package, and a filled cell replaces the shared value of the same
// name.
TEST_F(BatchSheetTest, EachPackageGetsItsRowOverTheSharedValues) {
    dir.write("in/a.txt", "A");
    dir.write("in/sub/b.txt", "B");
    // As a spreadsheet program saves it where the comma is the decimal mark.
    dir.write("sheet.csv",
              "\xEF\xBB\xBF"
              "File;Title;Subject;Creator\r\n"
              "a.txt;\"Minutes; \"\"draft\"\"\r\nsecond line\";Board;\r\n"
              "sub\\b.txt;Caf\xC3\xA9 <menu>;;Bob\r\n");
    // The sheet separates fields with semicolons, ends lines with CRLF, and quotes a field holding
    // the separator, doubled quotes and a line break. Its file cell "sub\\b.txt" uses a backslash
    // and still names in/sub/b.txt.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), path("in/sub/b.txt"),
                   "--metadata-csv", path("sheet.csv"), "--meta", "creator=Registry", "--meta",
                   "rights=Open", "-o", path("out")}),
              0)
        << err.str();
    // For a.txt the empty Creator cell leaves the shared creator=Registry, and the sheet's values
    // follow the shared ones. The quoted title keeps its doubled quotes as &quot; and its CRLF as
    // one &#10;. The expected text shows the Title column written as "title", while Subject keeps
    // the sheet's spelling.
    EXPECT_TRUE(has(package("a.txt"),
                    "<PackageMetadata><meta name=\"creator\" content=\"Registry\"/>\r\n"
                    "<meta name=\"rights\" content=\"Open\"/>\r\n"
                    "<meta name=\"title\" content=\"Minutes; &quot;draft&quot;&#10;second "
                    "line\"/>\r\n<meta name=\"Subject\" content=\"Board\"/>\r\n"))
        << package("a.txt");
    // For b.txt the sheet's Bob takes the shared creator's place at the head of the list instead
    // of being added after it. Only the "<" of the title is escaped, not the ">".
    EXPECT_TRUE(has(package("b.txt"),
                    "<meta name=\"creator\" content=\"Bob\"/>\r\n"
                    "<meta name=\"rights\" content=\"Open\"/>\r\n"
                    "<meta name=\"title\" content=\"Caf\xC3\xA9 &lt;menu>\"/>"));
    // The finder reads the metadata of each package as its own.
    ASSERT_EQ(run({"--home", path("prog"), "find", path("out"), "--meta", "creator=Bob"}), 0);
    // find prints one matching package per line; a.txt's package keeps creator=Registry, so only
    // b.txt's matches creator=Bob.
    EXPECT_EQ(out.str(), path("out/b.txt.xmlp") + "\n");
}

TEST_F(BatchSheetTest, AFaultySheetBuildsNothingAndNamesEveryLine) {
    dir.write("in/a.txt", "A");
    dir.write("in/b.txt", "B");
    dir.write("in/c.txt", "C");
    dir.write("sheet.csv",
              "file,title,colour\n"
              "a.txt,One,red\n"
              "zzz.txt,Two,\n"
              "a.txt,Again,\n"
              "b.txt,\"bell\x07\",\n");
    const std::vector<std::string> files = {path("in/a.txt"), path("in/b.txt"), path("in/c.txt")};
    std::vector<std::string> args = {"--home", path("prog"), "batch"};
    args.insert(args.end(), files.begin(), files.end());
    // The same `args` is reused below with more options appended, so the second run sees the same
    // files and sheet.
    args.insert(args.end(), {"--metadata-csv", path("sheet.csv"), "-o", path("out")});
    EXPECT_EQ(run(args), 1);
    for (const char* fault :
         {"Line 3: \"zzz.txt\" names no file of the batch.", "Line 4: a second row for",
          "Line 5: column 2 (title)", "in/c.txt has no row in the sheet.", "nothing was built"}) {
        // Each message is looked for on its own, so the order of the messages in the error stream
        // is not checked.
        EXPECT_TRUE(has(err.str(), fault)) << fault << "\n" << err.str();
    }
    // No output folder at all: the sheet is checked whole before any package is written.
    EXPECT_FALSE(fs::exists(dir / "out"));

    // Asked to, the run goes on: rows without fault give their values, the rest the shared ones.
    args.insert(args.end(), {"--despite-sheet-errors", "--meta", "k=v"});
    // With --despite-sheet-errors the faulty rows are set aside and the run succeeds.
    EXPECT_EQ(run(args), 0) << err.str();
    EXPECT_TRUE(has(package("a.txt"), "content=\"One\""));
    EXPECT_TRUE(has(package("a.txt"), "<meta name=\"colour\" content=\"red\"/>"));
    // b.txt's only row held the control character, so none of its values reach the package.
    EXPECT_FALSE(has(package("b.txt"), "bell"));
    // c.txt had no row and gets only the shared k=v.
    EXPECT_TRUE(has(package("c.txt"), "<meta name=\"k\" content=\"v\"/>"));
}

TEST_F(BatchSheetTest, TheSchemaNamesTheColumnsAndItsRequiredAndControlledValues) {
    dir.write("in/a.txt", "A");
    dir.write("in/b.txt", "B");
    // Grids are filled as (column, row). This one holds column 0 and rows 1 to 3, one tag name per
    // row, with row 0 left empty.
    metadata::GridTable tags(2, 4);
    for (const auto& [row, name] : {std::pair{1, "Title"}, {2, "Doc Type"}, {3, "Creator"}}) {
        tags.setCell(0, row, name);
    }
    fs::create_directories(dir / "prog" / "schemas");
    metadata::saveGrid(tags, dir / "prog" / "schemas" / "records.tgs",
                       metadata::GridFlavor::Velpack);
    // Row 1 marks Title as Required in column 3; row 2 gives Doc Type the DropDown kind in column
    // 1 and the list name "formats" in column 4.
    metadata::GridTable kinds(5, 3);
    for (const auto& [column, row, text] : {std::tuple{0, 1, "Title"},
                                            {3, 1, "Required"},
                                            {0, 2, "Doc Type"},
                                            {1, 2, "DropDown"},
                                            {4, 2, "formats"}}) {
        kinds.setCell(column, row, text);
    }
    metadata::saveGrid(kinds, dir / "prog" / "schemas" / "records.sbf",
                       metadata::GridFlavor::Velpack);
    // The list named "formats" is read from data/formats.dat, one allowed value per CRLF-ended
    // line.
    dir.write("prog/data/formats.dat", "Text\r\nImage\r\n");
    // The header's "doc type" matches the schema's "Doc Type" despite its case, while "colour"
    // matches no tag. b.txt's row leaves the required title empty and gives a value outside the
    // list.
    dir.write("sheet.csv", "file,title,doc type,colour\na.txt,One,Text,\nb.txt,,Sound,red\n");
    const std::vector<std::string> args = {
        "--home",         path("prog"),      "batch",    path("in/a.txt"), path("in/b.txt"),
        "--metadata-csv", path("sheet.csv"), "--schema", "records",        "-o",
        path("out")};
    EXPECT_EQ(run(args), 1);
    // A header fault is named by line and column, and a row fault by its file and line, so each
    // row's faults can be told apart.
    for (const std::string& fault :
         {std::string("Line 1: column 4 \"colour\" is no tag of the schema."),
          path("in/b.txt") + " (line 3): Title is required.",
          path("in/b.txt") + " (line 3): \"Sound\" is not in the list formats of Doc Type."}) {
        EXPECT_TRUE(has(err.str(), fault)) << fault << "\n" << err.str();
    }
    EXPECT_FALSE(has(err.str(), path("in/a.txt") + " (line 2)"));
    // A schema fault, like a sheet fault, leaves the output folder unmade.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// These runs omit --home, so the runner's program folder is "home" in the test's folder.
TEST_F(BatchSheetTest, AnUnreadableSheetIsAnError) {
    dir.write("in/a.txt", "A");
    dir.write("bad.csv", "file,title\na.txt,\"never closed\n");
    EXPECT_EQ(run({"batch", path("in/a.txt"), "--metadata-csv", path("bad.csv")}), 1);
    EXPECT_TRUE(has(err.str(), "Line 2: a quoted field is not closed")) << err.str();
    // A sheet that does not exist is also status 1, a failed run.
    EXPECT_EQ(run({"batch", path("in/a.txt"), "--metadata-csv", path("none.csv")}), 1);
    // --allow-missing-rows without a sheet, and an unknown value for --hidden, are usage errors
    // with status 2.
    EXPECT_EQ(run({"batch", path("in/a.txt"), "--allow-missing-rows"}), 2);
    EXPECT_EQ(run({"batch", path("in/a.txt"), "--hidden", "maybe"}), 2);
}

// Everything that stat tells of a file but the time it was last read.
std::string statWithoutAccessTime(const fs::path& file) {
    // lstat describes a link itself rather than its target; a failed call is reported, and the
    // zeroed fields are still returned.
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    // Fields are joined with spaces, and times are written as seconds.nanoseconds. The change time
    // is kept, so a permission change or a rewrite with the same bytes also shows as a difference.
    return std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' +
           std::to_string(info.st_mode) + ' ' + std::to_string(info.st_nlink) + ' ' +
           std::to_string(info.st_uid) + ' ' + std::to_string(info.st_gid) + ' ' +
           std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) + '.' +
           std::to_string(info.st_mtim.tv_nsec) + ' ' + std::to_string(info.st_ctim.tv_sec) + '.' +
           std::to_string(info.st_ctim.tv_nsec);
}

// Four sources are batched three times: plainly, compressed and as a dry run. After each run,
// every source's stat fields except its access time must equal those taken before the first run.
TEST_F(BatchSheetTest, SourcesAreNeverTouchedAndPackagesRecordThem) {
    std::vector<std::string> args = {"--home", path("prog"), "batch",    "--meta",
                                     "k=v",    "-o",         path("out")};
    std::vector<fs::path> sources;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"in/plain.txt", "plain"},
             {"in/read-only.bin", test::randomBytes(5000, 3)},
             {"in/big.bin", test::randomBytes(300000, 4)},
             {"in/empty", ""}}) {
        // dir.write returns the path it wrote, which becomes both a source and an operand.
        sources.push_back(dir.write(name, bytes));
        args.push_back(sources.back().string());
    }
    // fs::permissions replaces the mode by default, so the second source is left readable by owner
    // and group and writable by no one.
    fs::permissions(sources[1], fs::perms::owner_read | fs::perms::group_read);
    // Taken after the permission change, so that change's effect on the change time is part of the
    // baseline.
    std::vector<std::string> before;
    for (const fs::path& source : sources) {
        before.push_back(statWithoutAccessTime(source));
    }
    for (const char* kind : {"", "--compress", "--dry-run"}) {
        std::vector<std::string> withKind = args;
        // The empty string stands for no added option, so the first run is the plain one.
        if (*kind) {
            withKind.push_back(kind);
        }
        ASSERT_EQ(run(withKind), 0) << kind << err.str();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Compared after every run, not only the last, so a change is pinned to the run that
            // made it.
            EXPECT_EQ(statWithoutAccessTime(sources[i]), before[i]) << kind << sources[i];
        }
    }

    // The record after the identifier: size and modification time, in UTC to the nanosecond.
    struct stat info {};
    // The record is read from plain.txt's package as the --compress run left it, since the dry run
    // writes no package.
    ASSERT_EQ(::stat(sources[0].c_str(), &info), 0);
    std::tm utc{};
    // gmtime_r gives UTC fields; tm_year counts from 1900 and tm_mon from 0, hence the additions
    // below.
    gmtime_r(&info.st_mtim.tv_sec, &utc);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(info.st_mtim.tv_nsec));
    // The record sits right after the identifier: a processing instruction with the size of
    // "plain" (5 bytes) and the modification time to nine decimals, and nothing else before
    // </EncodingMetadata>.
    EXPECT_TRUE(has(package("plain.txt"), "<FileIdentifier>" + sources[0].string() +
                                              "</FileIdentifier>\r\n<?vmsource size=\"5\" "
                                              "modified=\"" +
                                              when + "\"?>\r\n</EncodingMetadata>"))
        << package("plain.txt");

    // Every reader passes over the record.
    const std::string built = path("out/big.bin.xmlp");
    // list still counts one file, so the record is not taken for an entry.
    ASSERT_EQ(run({"--home", path("prog"), "list", built}), 0) << err.str();
    EXPECT_TRUE(has(out.str(), "files=1"));
    ASSERT_EQ(run({"--home", path("prog"), "verify", built}), 0) << err.str();
    ASSERT_EQ(run({"--home", path("prog"), "extract", built, "-d", path("back"), "--flat"}), 0)
        << err.str();
    // The extracted big.bin must match its source byte for byte.
    EXPECT_EQ(test::readFile(dir / "back" / "big.bin"), test::readFile(sources[2]));
    ASSERT_EQ(run({"--home", path("prog"), "find", path("out"), "--meta", "k=v"}), 0);
    const std::string found = out.str();
    // Four matching lines, one per source, the empty file included.
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 4);
}

// A dry run with a report file counts and classes the files, writes the report, and makes no
// output folder.
TEST_F(BatchSheetTest, DryRunWritesNothingButItsReport) {
    dir.write("in/a.txt", "same");
    dir.write("in/b.txt", "same");
    dir.write("in/.DS_Store", "x");
    dir.write("in/nul.txt", "y");
    std::vector<std::string> args = {"--home",
                                     path("prog"),
                                     "batch",
                                     path("in/a.txt"),
                                     path("in/b.txt"),
                                     path("in/.DS_Store"),
                                     path("in/nul.txt"),
                                     "-o",
                                     path("out"),
                                     "--dry-run",
                                     "--report",
                                     path("r.csv")};
    EXPECT_EQ(run(args), 0) << err.str();
    EXPECT_FALSE(fs::exists(dir / "out"));
    // Four files of 4 + 4 + 1 + 1 = 10 bytes.
    EXPECT_TRUE(has(out.str(), "Files to package: 4 (10 bytes)"));
    // b.txt repeats a.txt's four bytes, .DS_Store counts as hidden or system, and nul.txt as a
    // name Windows or a zip cannot hold.
    EXPECT_TRUE(has(out.str(), "  duplicate contents: 1\n"));
    EXPECT_TRUE(has(out.str(), "  hidden or system files: 1\n"));
    EXPECT_TRUE(has(out.str(), "  names Windows or a zip cannot hold: 1\n"));
    EXPECT_TRUE(has(out.str(), "Files that would fail: 0\n"));
    EXPECT_TRUE(has(out.str(), "Estimated time: about "));
    const metadata::CsvTable report = metadata::readCsvFile(dir / "r.csv");
    // One row per file in argument order, rows[1] being b.txt.
    ASSERT_EQ(report.rows.size(), 4u);
    // The fields are the source, the package it would become, its size, a 64-digit hex digest and
    // a note naming the earlier file with the same contents.
    EXPECT_EQ(report.rows[1].fields,
              (std::vector<std::string>{
                  path("in/b.txt"), path("out/b.txt.xmlp"), "4",
                  "0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5",
                  "same contents as " + path("in/a.txt")}));

    // A file that would fail makes the dry run fail; the hidden file can be left out.
    args.push_back(path("in/gone.txt"));
    // gone.txt does not exist; with --hidden exclude the .DS_Store file is also left out.
    args.insert(args.end(), {"--hidden", "exclude"});
    // One file that would fail is enough for status 1.
    EXPECT_EQ(run(args), 1);
    EXPECT_TRUE(has(out.str(), "Files that would fail: 1\n"));
    // Three files remain, 10 - 1 = 9 bytes: the hidden file is excluded and the absent one is not
    // counted.
    EXPECT_TRUE(has(out.str(), "Files to package: 3 (9 bytes)"));
}

// In a real run the report has a row for every file given, built or not. The run ends with status
// 1 because gone.txt fails.
TEST_F(BatchSheetTest, RealRunReportsEachFile) {
    dir.write("in/a.txt", "A");
    dir.write("in/.hidden", "H");
    // An existing package for kept.txt, which --no-overwrite must leave in place.
    dir.write("out/kept.txt.xmlp", "old");
    dir.write("in/kept.txt", "K");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), path("in/.hidden"),
                   path("in/kept.txt"), path("in/gone.txt"), "--meta", "k=v", "-o", path("out"),
                   "--hidden", "exclude", "--no-overwrite", "--report", path("r.csv")}),
              1);
    EXPECT_FALSE(fs::exists(dir / "out" / ".hidden.xmlp"));
    const metadata::CsvTable report = metadata::readCsvFile(dir / "r.csv");
    ASSERT_EQ(report.rows.size(), 4u);
    // Rows list the source, package path, size, digest and note. A file left out or not built has
    // an empty package path and digest, and a failed one has no size either.
    const std::vector<std::vector<std::string>> expected = {
        {path("in/a.txt"), path("out/a.txt.xmlp"), "1",
         "559aead08264d5795d3909718cdd05abd49572e84fe55590eef31a88a08fdffd", ""},
        {path("in/.hidden"), "", "1", "", "hidden or system file, left out"},
        {path("in/kept.txt"), "", "1", "", "its package exists and stays: not built"},
        {path("in/gone.txt"), "", "", "", "failed (see the log)"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(report.rows[i].fields, expected[i]) << i;
    }
}

}  // namespace
}  // namespace vel::cli
