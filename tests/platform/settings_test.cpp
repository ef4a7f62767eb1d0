/*
 * Tests the Velpack settings layer over a settings store: defaults derived from the program
 * folder, how flags are read, whether saving and loading agree, the recent-files list and the
 * checks of the Preferences form. Key lookups ignore letter case: a value written as "CvtConfirm"
 * is read back as "cvtconfirm". Most tests use MemorySettings. The last test goes through
 * openUserSettings to an INI file chosen by the VELMORA_SETTINGS environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/settings_store.h"
#include "platform/velpack_settings.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

TEST(VelpackSettings, DefaultsOfAFirstRun) {
    MemorySettings store;
    // With an empty store every value is a default, and each path is the given folder with a fixed
    // name appended.
    const VelpackSettings s = loadVelpackSettings(store, "/opt/Vel/");
    EXPECT_TRUE(s.formatted);
    // Paths keep their letter case here: this file system tells "Vel" from "vel".
    EXPECT_EQ(s.localDtd, "/opt/Vel/vers.dtd");
    EXPECT_EQ(s.buildPath, "/opt/Vel/xmlexport/");
    EXPECT_EQ(s.extractPath, "/opt/Vel/extract/");
    EXPECT_EQ(s.nativeTemplate, "/opt/Vel/templates/xmlpkg.xmlt");
    EXPECT_TRUE(s.askBeforeConverting);
    EXPECT_TRUE(s.removeConversionBackup);
    EXPECT_TRUE(s.batchOverwrite);
    EXPECT_FALSE(s.batchStopOnError);
    EXPECT_EQ(s.subjectMetaName, "Subject");
    EXPECT_EQ(s.vocabulary, "default");
    EXPECT_FALSE(s.autosize.has_value());

    // Writes the values a first run needs; reading them under FORMATTED shows that key case does
    // not matter.
    ensureFirstRunValues(store);
    EXPECT_EQ(store.readInt("FORMATTED"), 1);
    EXPECT_EQ(store.readInt("appwinposheight"), 0);
}

TEST(VelpackSettings, FlagsAndInvertedFlags) {
    struct Case {
        const char* value;
        bool askBeforeConverting;  // cvtconfirm: anything but "0" converts without asking
        bool batchOverwrite;       // an ordinary flag: anything but "1" is off
    } cases[] = {{"0", true, false}, {"1", false, true}, {"yes", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        MemorySettings store;
        // Both keys are written in their own letter case, and the loader still finds them.
        store.writeString("CvtConfirm", c.value);
        store.writeString("batchoverwrite", c.value);
        const VelpackSettings s = loadVelpackSettings(store, "/p");
        EXPECT_EQ(s.askBeforeConverting, c.askBeforeConverting) << c.value;
        EXPECT_EQ(s.batchOverwrite, c.batchOverwrite) << c.value;
    }
}

TEST(VelpackSettings, SaveWritesWhatLoadReads) {
    MemorySettings store;
    VelpackSettings s = loadVelpackSettings(store, "/p/");
    s.askBeforeConverting = false;
    s.dtdSystemId = "vers.dtd";
    // A blank template is replaced by the default template path when saved.
    s.nativeTemplate = "  ";
    saveVelpackSettings(store, s, "/p/");
    // askBeforeConverting false is stored as "1", because cvtconfirm is an inverted flag.
    EXPECT_EQ(store.readString("cvtconfirm"), "1");
    // keepcvt is "0" because removeConversionBackup defaults to true; this flag is inverted as
    // well.
    EXPECT_EQ(store.readString("keepcvt"), "0");
    EXPECT_EQ(store.readString("xdtmplt"), "/p/templates/xmlpkg.xmlt");
    // Saving leaves bpath unwritten.
    EXPECT_FALSE(store.readString("bpath").has_value());  // the Preferences dialog's alone
    const VelpackSettings back = loadVelpackSettings(store, "/p/");
    EXPECT_FALSE(back.askBeforeConverting);
    EXPECT_EQ(back.dtdSystemId, "vers.dtd");
}

TEST(VelpackSettings, RecentFilesMoveUpAndPushOut) {
    MemorySettings store;
    for (const char* path : {"/e", "/d", "/c", "/b", "/a"}) {
        // Each new path goes to the top, so /e, added first, ends up last.
        addRecentFile(store, path);
    }
    EXPECT_EQ(recentFiles(store), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
    addRecentFile(store, "/c");  // File3 moves to the top, File4 and File5 stay
    EXPECT_EQ(recentFiles(store), (std::vector<std::string>{"/c", "/a", "/b", "/d", "/e"}));
    addRecentFile(store, "/A");  // letter case makes another entry and pushes File5 out
    EXPECT_EQ(recentFiles(store), (std::vector<std::string>{"/A", "/c", "/a", "/b", "/d"}));
    // Index 0 is shown as number 1, after an ampersand.
    EXPECT_EQ(recentFileCaption(0, "/A"), "&1. /A");
}

TEST(VelpackSettings, PreferencesRefuseTheProgramFolderAndMissingTemplates) {
    test::TempDir dir;
    // Appending "" gives the path a trailing separator, so folder.string() ends in "/" as the
    // expected strings below need.
    const std::filesystem::path folder = dir.path() / "";
    MemorySettings store;
    PreferencesForm form = readPreferences(store, folder);
    EXPECT_EQ(form.extractPath, folder.string() + "extract/");
    EXPECT_EQ(form.subjectMetaName, "Subject");

    // The program folder as extract folder: refused, nothing written.
    form.extractPath = dir.path().string();
    PreferencesResult result = writePreferences(store, form, folder);
    EXPECT_EQ(result.outcome, PreferencesOutcome::Refused);
    EXPECT_EQ(result.message, "Extraction directory failure.\nThe Velmora system directory : " +
                                  folder.string() + " cannot be used as the extract path.");
    // The refusal comes before any value is written.
    EXPECT_FALSE(store.readInt("Formatted").has_value());

    // A missing template: the values before it are written, the rest not.
    form.extractPath = (dir / "out").string();
    form.nativeTemplate = (dir / "missing.xmlt").string();
    // The other template box is emptied; the check below shows it replaced by versrec.xmlt.
    form.veoTemplate = "";
    result = writePreferences(store, form, folder);
    EXPECT_EQ(result.outcome, PreferencesOutcome::TemplateMissing);
    EXPECT_EQ(result.message, "Template File must exist.");
    // Formatted is written before the template check, and epath would come after it.
    EXPECT_EQ(store.readInt("Formatted"), 1);
    // An emptied box falls back to the installed template, never to a file that is not there.
    EXPECT_EQ(store.readString("deftmpltfile"), folder.string() + "templates/versrec.xmlt");
    EXPECT_FALSE(store.readString("epath").has_value());

    form.nativeTemplate = dir.write("t.xmlt", "<velmoraPackage/>").string();
    // A blank subject name is saved as the default "Subject".
    form.subjectMetaName = "  ";
    form.convertWithoutAsking = true;
    result = writePreferences(store, form, folder);
    EXPECT_EQ(result.outcome, PreferencesOutcome::Written);
    // The extract path is saved with a trailing separator added.
    EXPECT_EQ(store.readString("epath"), (dir / "out").string() + "/");
    EXPECT_EQ(store.readString("catstr"), "Subject");
    EXPECT_EQ(store.readString("cvtconfirm"), "1");
    // With the box cleared again, the default xmlpkg.xmlt path is saved in its place.
    form.nativeTemplate.clear();
    EXPECT_EQ(writePreferences(store, form, folder).outcome, PreferencesOutcome::Written);
    EXPECT_EQ(store.readString("xdtmplt"), folder.string() + "templates/xmlpkg.xmlt");
    // convertWithoutAsking, stored as cvtconfirm "1", loads back as askBeforeConverting false.
    EXPECT_FALSE(loadVelpackSettings(store, folder).askBeforeConverting);
}

// Points openUserSettings at a file under the TempDir through VELMORA_SETTINGS.
TEST(UserSettings, IniFileWithLowerCasedNames) {
    test::TempDir dir;
    const auto file = dir / "settings.ini";
    ::setenv("VELMORA_SETTINGS", file.c_str(), 1);
    {
        // Values written with mixed-case names are read back under any case and appear lower-cased
        // in the file.
        auto store = openUserSettings();
        store->writeString("BatchOverwrite", "0");
        store->writeInt("Formatted", 1);
        EXPECT_EQ(store->readString("batchoverwrite"), "0");
        EXPECT_EQ(store->readInt("FORMATTED"), 1);
        // A named store writes into its own [metaSearch] section of the same file; the default
        // store uses [General].
        auto finder = openUserSettings("metaSearch");
        finder->writeString("startdir", "/data");
    }
    ::unsetenv("VELMORA_SETTINGS");
    // The file is read only after both stores were destroyed at the end of the block.
    const std::string text = test::readFile(file);
    EXPECT_NE(text.find("[General]"), std::string::npos);
    EXPECT_NE(text.find("batchoverwrite=0"), std::string::npos);
    EXPECT_NE(text.find("[metaSearch]"), std::string::npos);
}

}  // namespace
}  // namespace vel::platform
