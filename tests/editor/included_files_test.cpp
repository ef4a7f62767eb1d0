/*
 * Checks IncludedFileList's look-ups: IsFileIncluded matches paths without regard to letter case,
 * and also accepts a reference in the name|folder form from carriedFileReference; isListedEntry
 * matches entry nodes. add, removeAt and clear change the records, and both look-ups must reflect
 * each change.
 */
#include "editor/included_files.h"

#include <gtest/gtest.h>

namespace vel::editor {
namespace {

// The list answers its questions from indexes; they must follow every addition and removal.
TEST(IncludedFileList, QuestionsFollowAdditionsAndRemovals) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("velmoraPackage");
    const pugi::xml_node a = root.append_child("DocumentEncoding");
    const pugi::xml_node b = root.append_child("DocumentEncoding");
    const pugi::xml_node unlisted = root.append_child("DocumentEncoding");

    IncludedFileList list;
    list.add("/data/Report.pdf", a);
    list.add(carriedFileReference("/old/Minutes.doc"), b);
    // A record may have a null entry, and isListedEntry of a null node still answers false.
    list.add("/data/new.txt", pugi::xml_node());
    EXPECT_TRUE(list.IsFileIncluded("/DATA/report.PDF"));
    EXPECT_TRUE(list.IsFileIncluded("/old/minutes.doc")) << "the name|folder form of the path";
    EXPECT_FALSE(list.IsFileIncluded("/old/Minutes"));
    EXPECT_TRUE(list.isListedEntry(a));
    EXPECT_TRUE(list.isListedEntry(b));
    EXPECT_FALSE(list.isListedEntry(unlisted));
    EXPECT_FALSE(list.isListedEntry(pugi::xml_node()));

    list.removeAt(0);
    EXPECT_FALSE(list.IsFileIncluded("/data/Report.pdf"));
    EXPECT_FALSE(list.isListedEntry(a));
    ASSERT_EQ(list.size(), 2u);
    // After removeAt(0), the later records move down one place.
    EXPECT_EQ(list.at(0).entry, b);

    // A reference held twice stays included until both are gone.
    list.add("/data/NEW.txt", unlisted);
    // This removes "/data/new.txt" with its null entry; "/data/NEW.txt" differs only in case, so
    // the path stays included.
    list.removeAt(1);
    EXPECT_TRUE(list.IsFileIncluded("/data/new.txt"));
    EXPECT_TRUE(list.isListedEntry(unlisted));
    list.clear();
    EXPECT_FALSE(list.IsFileIncluded("/data/new.txt"));
    EXPECT_FALSE(list.isListedEntry(b));
}

}  // namespace
}  // namespace vel::editor
