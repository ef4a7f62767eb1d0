#include "engine/text_util.h"

#include <gtest/gtest.h>

#include "engine/name_value_list.h"
#include "engine/unique_file_name.h"
#include "support/temp_dir.h"

namespace vel::engine {
namespace {

TEST(TextBetween, Cases) {
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* between;
        long long position;
    } cases[] = {
        {"a<!--KEY-->b", "<!--", "-->", "KEY", 9},
        {"a<!--x-->b<!--y-->", "<!--", "-->", "x", 7},
        {"abc", "", "c", "ab", 3},
        {"abc", "a", "", "bc", 4},
        {"abc", "x", "c", "", -1},
        {"abc", "a", "x", "", -1},
        {"c..a..c", "a", "c", "..", 7},       // the end marker is looked for after the start
        {"<A>x</A>", "<a>", "</a>", "", -1},  // letter case counts
    };
    for (const Case& c : cases) {
        const BetweenResult r = TextBetween(c.text, c.start, c.end);
        EXPECT_EQ(r.text, c.between) << c.text;
        EXPECT_EQ(r.endPosition, c.position) << c.text;
    }
}

TEST(RemoveBetween, Cases) {
    EXPECT_EQ(RemoveBetween("a<x>b</x>c", "<x>", "</x>", false), "a<x></x>c");
    EXPECT_EQ(RemoveBetween("a<x>b</x>c", "<x>", "</x>", true), "ac");
    EXPECT_EQ(RemoveBetween("a<x>b", "<x>", "</x>", true), "a<x>b");
}

TEST(EscapeXml, TextAndAttributes) {
    EXPECT_EQ(escapeXmlAttribute("A & B \"x\" <y>"), "A &amp; B &quot;x&quot; &lt;y>");
    EXPECT_EQ(escapeXmlText("R&D <x> \"q\""), "R&amp;D &lt;x&gt; \"q\"");
}

TEST(NameValueList, KeysMatchWithoutCaseAndNewKeysSkipTakenNumbers) {
    NameValueList map;
    EXPECT_EQ(nextFileKey(map), "WRFILEINCLUDE|FILEID0");
    map.add("WRFILEINCLUDE|FILEID1", "b");
    EXPECT_EQ(nextFileKey(map), "WRFILEINCLUDE|FILEID2");
    map.add("wrfileinclude|fileid2", "c");
    EXPECT_EQ(nextFileKey(map), "WRFILEINCLUDE|FILEID3");
    ASSERT_NE(map.find("WRFILEINCLUDE|FILEID2"), nullptr);
    EXPECT_EQ(*map.find("WRFILEINCLUDE|FILEID2"), "c");
    EXPECT_EQ(map.find("WRFILEINCLUDE|FILEID"), nullptr);  // the whole name must match
}

// The index behind the names must follow every change: removals anywhere, renamed pairs,
// duplicate names (the first one answers) and positions counted afresh after a removal.
TEST(NameValueList, LookUpsFollowRemovalsAndReplacements) {
    NameValueList map;
    for (int i = 0; i < 6; ++i) {
        map.add("WRFILEINCLUDE|FILEID" + std::to_string(i), "v" + std::to_string(i));
    }
    map.add("wrfileinclude|fileid2", "second");
    EXPECT_TRUE(map.remove("WRFILEINCLUDE|FILEID0"));
    EXPECT_TRUE(map.remove("wrfileinclude|FILEID4"));
    EXPECT_FALSE(map.remove("WRFILEINCLUDE|FILEID4"));
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map.at(0).name, "WRFILEINCLUDE|FILEID1");
    EXPECT_EQ(map.indexOf("WRFILEINCLUDE|FILEID5"), 3u);
    EXPECT_EQ(*map.find("WRFILEINCLUDE|FILEID2"), "v2");
    EXPECT_TRUE(map.remove("WRFILEINCLUDE|FILEID2"));
    EXPECT_EQ(*map.find("WRFILEINCLUDE|FILEID2"), "second") << "the duplicate answers next";

    map.replaceAt(0, "ERROR:WRFILEINCLUDE|FILEID1", "");
    EXPECT_EQ(map.find("WRFILEINCLUDE|FILEID1"), nullptr);
    EXPECT_NE(map.find("error:wrfileinclude|fileid1"), nullptr);
    map.set("WRFILEINCLUDE|FILEID3", "new");
    map.set("WRFILEINCLUDE|FILEID9", "added");
    map.removeAt(1);  // FILEID3
    std::vector<std::string> names;
    for (const auto& pair : map) {
        names.push_back(pair.name + "=" + pair.value);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ERROR:WRFILEINCLUDE|FILEID1=", "WRFILEINCLUDE|FILEID5=v5",
                         "wrfileinclude|fileid2=second", "WRFILEINCLUDE|FILEID9=added"}));
    EXPECT_EQ(nextFileKey(map), "WRFILEINCLUDE|FILEID4");
    const NameValueList copy = map;
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("WRFILEINCLUDE|FILEID5"), nullptr);
    EXPECT_EQ(*copy.find("WRFILEINCLUDE|FILEID5"), "v5");
}

TEST(MakeUniqueFileName, Cases) {
    test::TempDir dir;
    EXPECT_EQ(MakeUniqueFileName(dir / "free.xmlp"), dir / "free.xmlp");
    dir.write("x.xmlp.bak", "");
    EXPECT_EQ(MakeUniqueFileName(dir / "x.xmlp.bak"), dir / "x.xmlp1.bak");
    dir.write("~wrtmp", "");
    dir.write("~wrtmp1", "");
    EXPECT_EQ(MakeUniqueFileName(dir / "~wrtmp"), dir / "~wrtmp2");
}

}  // namespace
}  // namespace vel::engine
