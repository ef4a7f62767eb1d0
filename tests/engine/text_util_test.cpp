/*
 * Table-driven checks of text helpers. The first group covers marker search and removal, decoding
 * file bytes into UTF-8, XML escaping and reference resolution, and showing control characters as
 * escapes. The second group covers a name/value list matched without letter case, together with
 * its numbered-key generator. The last covers numbering a file name until it is free on disk. Each
 * table pairs an input with the exact expected output and prints the input on failure.
 */
#include "engine/text_util.h"

#include <gtest/gtest.h>

#include "engine/name_value_list.h"
#include "engine/unique_file_name.h"
#include "support/temp_dir.h"

namespace vel::engine {
namespace {

// endPosition is the 1-based position where the end marker begins, or -1 when either marker is
// missing. An empty start means the text begins the string, and an empty end means it runs to the
// end. In "c..a..c", the "a" is at index 3 and the next "c" at index 6, so the position is 7.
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

// The flag says whether the markers go too. A missing end marker leaves the text unchanged.
TEST(RemoveBetween, Cases) {
    EXPECT_EQ(RemoveBetween("a<x>b</x>c", "<x>", "</x>", false), "a<x></x>c");
    EXPECT_EQ(RemoveBetween("a<x>b</x>c", "<x>", "</x>", true), "ac");
    EXPECT_EQ(RemoveBetween("a<x>b", "<x>", "</x>", true), "a<x>b");
}

// Valid UTF-8 passes through unchanged. Every other byte is mapped on its own as Windows-1252, and
// bytes that code page leaves undefined keep their own value as a code point. A cut-off or
// malformed UTF-8 sequence is read byte by byte in the same way.
TEST(DecodeFileText, UnicodeKeptOtherBytesAsWindows1252) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 as it is
        {"\x93q\x94 \x91s\x92", "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x98s\xe2\x80\x99"},
        {"\x80 5\x96"
         "5\x97\x85",
         "\xe2\x82\xac 5\xe2\x80\x93"
         "5\xe2\x80\x94\xe2\x80\xa6"},
        {"\x8a\x9f\x99", "\xc5\xa0\xc5\xb8\xe2\x84\xa2"},
        {"\xe9t\xe9 \xa0\xff", "\xc3\xa9t\xc3\xa9 \xc2\xa0\xc3\xbf"},          // as in Latin-1
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},  // undefined
        {"\xc3(\xe2\x82", "\xc3\x83(\xc3\xa2\xe2\x80\x9a"},  // broken UTF-8 is single bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFileText(c.bytes), c.text) << c.bytes;
    }
}

TEST(EscapeXml, TextAndAttributes) {
    // Attribute escaping covers quotes but leaves ">" as it is. Text escaping covers ">" but
    // leaves quotes.
    EXPECT_EQ(escapeXmlAttribute("A & B \"x\" <y>"), "A &amp; B &quot;x&quot; &lt;y>");
    EXPECT_EQ(escapeXmlText("R&D <x> \"q\""), "R&amp;D &lt;x&gt; \"q\"");
}

// One rule for references everywhere: the predefined entities and references to characters
// XML allows are resolved; anything else (a surrogate, U+FFFE, a control character, a number
// too long, no ";" within reach) stays as written, so no reader makes bytes that are no UTF-8.
TEST(UnescapeXmlText, OneRuleForReferences) {
    const std::pair<const char*, const char*> cases[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;", "a & b <c> \"d\" '"},
        {"&#65;&#x42;&#X43;&#xe9;&#x1F600;", "ABC\xC3\xA9\xF0\x9F\x98\x80"},
        {"&#xD800;&#xFFFE;&#1;&#x110000;", "&#xD800;&#xFFFE;&#1;&#x110000;"},
        {"&#x000000041;&unknown;&amp", "&#x000000041;&unknown;&amp"},
        {"tab&#9;line&#10;", "tab\tline\n"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(unescapeXmlText(text), expected) << text;
    }
    // A long run of "&" with no ";" anywhere must come back unchanged.
    const std::string many(100000, '&');
    EXPECT_EQ(unescapeXmlText(many), many);
}

TEST(NameValueList, KeysMatchWithoutCaseAndNewKeysSkipTakenNumbers) {
    NameValueList map;
    // The expected keys start at the list's size and step past numbers already taken. With FILEID1
    // alone, the size is 1 and that number is taken, so the result is FILEID2. After "fileid2" is
    // added, the size is 2 and a match without case is found, so the result is FILEID3.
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
    // Seven entries, including the duplicate, minus two removals leaves five: 1, 2, 3, 5 and the
    // duplicate. That puts FILEID5 at index 3.
    EXPECT_TRUE(map.remove("WRFILEINCLUDE|FILEID0"));
    EXPECT_TRUE(map.remove("wrfileinclude|FILEID4"));
    EXPECT_FALSE(map.remove("WRFILEINCLUDE|FILEID4"));
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map.at(0).name, "WRFILEINCLUDE|FILEID1");
    EXPECT_EQ(map.indexOf("WRFILEINCLUDE|FILEID5"), 3u);
    EXPECT_EQ(*map.find("WRFILEINCLUDE|FILEID2"), "v2");
    // remove takes only the first matching entry, which leaves the duplicate as the one find
    // returns.
    EXPECT_TRUE(map.remove("WRFILEINCLUDE|FILEID2"));
    EXPECT_EQ(*map.find("WRFILEINCLUDE|FILEID2"), "second") << "the duplicate answers next";

    // Renaming drops the old name from lookups and makes the new name findable without case.
    map.replaceAt(0, "ERROR:WRFILEINCLUDE|FILEID1", "");
    EXPECT_EQ(map.find("WRFILEINCLUDE|FILEID1"), nullptr);
    EXPECT_NE(map.find("error:wrfileinclude|fileid1"), nullptr);
    // set replaces the value of an existing name and appends a missing one.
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
    // Four entries remain and FILEID4 is free, so the result is FILEID4.
    EXPECT_EQ(nextFileKey(map), "WRFILEINCLUDE|FILEID4");
    // The copy must keep working lookups after the original is cleared.
    const NameValueList copy = map;
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("WRFILEINCLUDE|FILEID5"), nullptr);
    EXPECT_EQ(*copy.find("WRFILEINCLUDE|FILEID5"), "v5");
}

// A free name comes back unchanged. A taken name gets a number before its last extension, counting
// up past taken numbers. A name without an extension gets the number at the end, so ~wrtmp with
// ~wrtmp1 taken becomes ~wrtmp2.
TEST(MakeUniqueFileName, Cases) {
    test::TempDir dir;
    EXPECT_EQ(MakeUniqueFileName(dir / "free.xmlp"), dir / "free.xmlp");
    dir.write("x.xmlp.bak", "");
    EXPECT_EQ(MakeUniqueFileName(dir / "x.xmlp.bak"), dir / "x.xmlp1.bak");
    dir.write("~wrtmp", "");
    dir.write("~wrtmp1", "");
    EXPECT_EQ(MakeUniqueFileName(dir / "~wrtmp"), dir / "~wrtmp2");
}

// Backslashes are doubled, and tab, CR and LF get letter escapes. Other C0 controls, DEL and the
// two-byte encoding of a C1 control are escaped byte by byte as \x with upper-case hex digits. Any
// other UTF-8, and a lone lead byte at the end, stay as written.
TEST(EscapeControls, Cases) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"C:\\records\\a.pdf", "C:\\\\records\\\\a.pdf"},
        {"a\tb\r\nc", "a\\tb\\r\\nc"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"del\x7f esc\x1b[2J", "del\\x7F esc\\x1B[2J"},
        {"csi\xc2\x9b"
         "1m",
         "csi\\xC2\\x9B1m"},                               // U+009B, a C1 control
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // other UTF-8 stays
        {"\xc2", "\xc2"},
        {"plain/path name.txt", "plain/path name.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace vel::engine
