/*
 * Tests the dialog models used for building and extracting packages. BuildOptionsModel decides
 * which rows can be encrypted, how its buttons and pop-up items set the compress and encrypt
 * marks, and what checkBuild refuses. PasswordModel limits, confirms and clears passwords.
 * ExtractOptionsModel refuses the program folder and creates the destination. Most tests drive a
 * model with plain values and a path predicate, so only the extraction test touches the disk,
 * through a temporary directory.
 */
#include "packaging/build_dialogs.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

// Two files added since opening and one carried by the opened package.
BuildOptionsModel threeRows() {
    // Index 1 is the only row with a non-empty third field, and the tests treat it as the carried
    // row. Rows 0 and 2 are new files, so a test that looks at one row by index depends on this
    // order.
    BuildOptionsModel model;
    model.rows.push_back({"/data/a.txt", "/data/a.txt", "", "K0=/data/a.txt", "K0"});
    model.rows.push_back({"/old/b.doc", "b.doc|/old/", "K1=/old/b.doc", "K1=~WRTMP", "K1"});
    model.rows.push_back({"/data/c.pdf", "/data/c.pdf", "", "K2=/data/c.pdf", "K2"});
    return model;
}

// Returns a path predicate answering from a fixed set, so checkBuild can be tested without real
// files. The set is captured by value, so the lambda stays valid after the argument is gone.
auto existing(std::set<std::string> files) {
    return [files](const std::string& path) { return files.contains(path); };
}

// A carried row is cut only while refresh is off. toggleEncrypt on a cut row returns the refusal
// text and leaves the mark unset, and the pop-up item is disabled for it and for no selection
// (nullopt).
TEST(BuildOptionsModel, CarriedRowsAreCutWithoutRefreshAndRefuseEncrypt) {
    BuildOptionsModel model = threeRows();
    model.refresh = false;
    EXPECT_FALSE(model.isCut(0));
    EXPECT_TRUE(model.isCut(1));
    EXPECT_EQ(model.toggleEncrypt(1), kNotAvailableUnlessRefresh);
    EXPECT_FALSE(model.rows[1].encrypt);
    EXPECT_FALSE(model.popupEncryptEnabled(1));
    EXPECT_FALSE(model.popupEncryptEnabled(std::nullopt));

    // Row 0 starts unchecked, so this toggle shows that marking a row for encryption also checks
    // it for compression.
    model.rows[0].compress = false;
    EXPECT_EQ(model.toggleEncrypt(0), "");
    EXPECT_TRUE(model.rows[0].encrypt);
    EXPECT_TRUE(model.rows[0].compress) << "a row that became encrypted is checked";
    EXPECT_TRUE(model.popupEncryptChecked(0));
    EXPECT_EQ(model.toggleEncrypt(0), "");
    EXPECT_FALSE(model.rows[0].encrypt);

    // With refresh on, the carried row is no longer cut, and the same toggle that was refused now
    // succeeds.
    model.refresh = true;
    EXPECT_FALSE(model.isCut(1));
    EXPECT_EQ(model.toggleEncrypt(1), "");
}

// encryptAll checks every row but marks only uncut ones. The compressNone pop-up item keeps the
// encrypt marks, while compressNoneButton clears them together with the checks.
TEST(BuildOptionsModel, CompressAndEncryptButtons) {
    BuildOptionsModel model = threeRows();
    model.refresh = false;
    for (BuildRow& row : model.rows) {
        row.compress = false;
    }
    model.encryptAll();
    EXPECT_TRUE(model.rows[0].encrypt);
    EXPECT_FALSE(model.rows[1].encrypt) << "a cut row is not marked";
    EXPECT_TRUE(model.rows[1].compress) << "but every row is checked";

    model.compressNone();
    EXPECT_TRUE(model.rows[0].encrypt) << "the pop-up item leaves the marks";
    EXPECT_FALSE(model.rows[0].compress);
    // Rows are checked again first, so the button's clearing of encrypt is seen from checked rows.
    model.compressAll();
    model.compressNoneButton();
    EXPECT_FALSE(model.rows[0].encrypt) << "the button clears them";
    EXPECT_FALSE(model.rows[2].compress);

    model.encryptAll();
    model.encryptNone();
    for (const BuildRow& row : model.rows) {
        EXPECT_FALSE(row.encrypt);
    }
}

// Each case sets refresh, the files that exist, the password, and whether row 0 is marked. The
// expected text is the refusal, and an empty string lets the build go on. With refresh on, the
// missing carried /old/b.doc is named. With refresh off, that cut row is not looked at, and only a
// missing new file such as /data/c.pdf stops the build.
TEST(BuildOptionsModel, BuildChecks) {
    struct Case {
        const char* what;
        bool refresh;
        std::set<std::string> files;
        std::string password;
        bool encryptFirst;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"refresh, a carried file gone",
         true,
         {"/data/a.txt", "/data/c.pdf"},
         "",
         false,
         "You have selected to refresh the files in the package.\nYou do not have access to the "
         "following files.\n\n/old/b.doc\nThe build process cannot continue unless you choose "
         "not to refresh the files."},
        {"no refresh: a cut row is not tested",
         false,
         {"/data/a.txt", "/data/c.pdf"},
         "",
         false,
         ""},
        {"no refresh, a new file gone",
         false,
         {"/data/a.txt"},
         "",
         false,
         "You do not have access to the following files.\n\n/data/c.pdf\nThe build process "
         "cannot continue."},
        {"encrypt without a password",
         false,
         {"/data/a.txt", "/data/c.pdf"},
         "",
         true,
         "You have selected to encrypt the following files in the package.\n\n/data/a.txt\nYou "
         "have not entered a password.\nThe build process cannot continue."},
        {"encrypt with a password", false, {"/data/a.txt", "/data/c.pdf"}, "pw", true, ""},
    };
    // A fresh model for each case keeps marks from one case out of the next.
    for (const Case& c : cases) {
        BuildOptionsModel model = threeRows();
        model.refresh = c.refresh;
        model.password = c.password;
        model.rows[0].encrypt = c.encryptFirst;
        EXPECT_EQ(model.checkBuild(existing(c.files)), c.expected) << c.what;
    }
    // An unchecked row's mark does not count.
    BuildOptionsModel model = threeRows();
    // Row 0 is marked but unchecked, so no password is demanded even though the password is empty.
    model.rows[0].encrypt = true;
    model.rows[0].compress = false;
    EXPECT_EQ(model.checkBuild(existing({"/data/a.txt", "/old/b.doc", "/data/c.pdf"})), "");
}

// The caption gains a suffix once a password is set. A chosen name ending in "XMLP" is kept as it
// is, while "minutes.xmlt" gets ".xmlp" appended.
TEST(BuildOptionsModel, CaptionAndPackageName) {
    BuildOptionsModel model;
    EXPECT_EQ(model.firstColumnCaption(), "Selected files will be compressed");
    model.password = "x";
    EXPECT_EQ(model.firstColumnCaption(),
              "Selected files will be compressed (password protection enabled)");
    model.choosePackageFile("/out/minutes.XMLP");
    EXPECT_EQ(model.packageFileName, "/out/minutes.XMLP");
    model.choosePackageFile("/out/minutes.xmlt");
    EXPECT_EQ(model.packageFileName, "/out/minutes.xmlt.xmlp");
}

// setEnter keeps 14 characters counted as code points: 15 two-byte "é" (30 bytes) become 14 (28
// bytes). A failed confirmation clears the confirm field, and cancel clears the entry.
TEST(PasswordModel, LimitConfirmationAndExtractionMode) {
    PasswordModel dialog;
    dialog.setEnter("123456789012345");
    EXPECT_EQ(dialog.enter(), "12345678901234");
    // Fourteen characters, not bytes.
    dialog.setEnter("ééééééééééééééé");
    EXPECT_EQ(dialog.enter(), "éééééééééééééé");
    dialog.setConfirm("other");
    EXPECT_EQ(dialog.ok(), kPasswordNotConfirmed);
    EXPECT_EQ(dialog.confirm(), "") << "the confirmation is cleared";
    dialog.cancel();
    EXPECT_EQ(dialog.enter(), "");
    EXPECT_EQ(dialog.ok(), "") << "both empty closes";

    // Constructing with a current password fills both fields, so ok succeeds at once.
    PasswordModel current("secret");
    EXPECT_EQ(current.confirm(), "secret") << "both fields hold the current password";
    EXPECT_EQ(current.ok(), "");

    // In extraction mode there is nothing to confirm, so a lone first field is accepted.
    PasswordModel extraction({}, true);
    extraction.setEnter("only");
    EXPECT_TRUE(extraction.extractionMode());
    EXPECT_EQ(extraction.ok(), "") << "only the first field counts";
}

// ok refuses the program folder only when a selected file would land directly in it. With folder
// names on, "C:\docs\a.txt" goes to prog/docs and is allowed. "C:\a.txt" and "/a.txt" have no
// folder part, and with folder names off every file lands in prog.
TEST(ExtractOptionsModel, ProgramFolderRefusedOnlyWhereFilesLandInIt) {
    test::TempDir dir;
    const std::string program = (dir / "prog").string();
    fs::create_directories(program);
    // The refusal shows the program path followed by a slash.
    const std::string refusal =
        "Extraction directory failure.\nThe Velmora system directory : " + program +
        "/ cannot be used as the extract path.";
    struct Case {
        bool folderNames;
        std::string identifier;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{true, "C:\\docs\\a.txt", false},
                                           {false, "C:\\docs\\a.txt", true},
                                           {true, "C:\\a.txt", true},
                                           {true, "/a.txt", true}}) {
        ExtractOptionsModel model;
        model.rows = {c.identifier};
        model.selectAll();
        model.folder = program;
        model.useFolderNames = c.folderNames;
        EXPECT_EQ(model.ok(program), c.refused ? refusal : "") << c.identifier;
    }
    // With no rows, ok creates the missing nested folder and leaves a trailing '/' on folder.
    ExtractOptionsModel model;
    model.folder = (dir / "new" / "deeper").string();
    EXPECT_EQ(model.ok(program), "");
    EXPECT_TRUE(fs::is_directory(dir / "new" / "deeper"));
    EXPECT_EQ(model.folder.back(), '/');

    // A regular file as the parent makes creation fail, and ok reports it.
    const fs::path blocker = dir.write("file", "x");
    model.folder = (blocker / "sub").string();
    EXPECT_NE(model.ok(program).find("does not exist and could not be created"), std::string::npos);
}

}  // namespace
}  // namespace vel::packaging
