// Matching a package's metadata against criteria: the scanner's quoting and spacing rules,
// the comparisons, and the string helpers they rest on.
#include <gtest/gtest.h>

#include "finder/metadata_check.h"
#include "finder/string_lib.h"
#include "support/temp_dir.h"

namespace vel::finder {
namespace {

// A native package whose metadata block holds `metas`, with or without a file entry.
std::string native(const std::string& metas, bool withEntry = true) {
    // Wraps metas in the XML declaration, the root and the PackageMetadata block, with CRLF line
    // ends. withEntry adds one DocumentEncoding entry holding a short data element.
    return "<?xml version=\"1.0\"?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n" + metas +
           "\r\n</PackageMetadata>\r\n" +
           (withEntry ? "<DocumentEncoding>\r\n<DocumentData>QUJD</DocumentData>\r\n"
                        "</DocumentEncoding>\r\n"
                      : "") +
           "</velmoraPackage>";
}

// A VEO root holding one record and no metadata block.
const std::string kVeo =
    "<?xml version=\"1.0\"?>\r\n<vers:VERSEncapsulatedObject xmlns:vers=\"x\">\r\n"
    "<vers:Record/></vers:VERSEncapsulatedObject>";
// A first-generation package with a meta block and an embedded-file comment.
const std::string kFirstGenWithFile =
    "<quillbinder>\r\n<meta>\r\n<meta name=\"title\" content=\"t\"/>\r\n</meta>\r\n"
    "<!-- WRENFDEMBEDFILE QUJD WRENFDEMBEDFILE -->\r\n</quillbinder>";

struct MatchCase {
    const char* name;
    std::string content;
    std::vector<std::string> criteria;  // "name=value" lines
    // When exact is set, the whole content must equal the value, ignoring case; otherwise the
    // value only has to appear inside the content.
    bool exact;
    bool matches;
};

TEST(MetadataMatch, Cases) {
    const std::string title = "<meta name=\"title\" content=\"Annual Report 2000\"/>";
    // A criterion for a name is checked against the first unused element of that name, so a second
    // criterion with the same name moves on to the next element. An empty profile matches native
    // and VEO packages but not a first-generation package with a file or a non-package. Any
    // criteria fail on a self-closed root or on a VEO.
    const MatchCase cases[] = {
        {"value inside content", native(title), {"Title=report"}, false, true},
        {"exact needs the whole content", native(title), {"Title=report"}, true, false},
        {"exact whole content in another case",
         native(title),
         {"title=ANNUAL REPORT 2000"},
         true,
         true},
        {"names and values ignore case",
         native("<META NAME=\"Subject\" CONTENT=\"water\"/>"),
         {"subject=WATER"},
         false,
         true},
        {"first element of a name decides",
         native("<meta name=\"creator\" content=\"Smith\"/>\r\n"
                "<meta name=\"creator\" content=\"Jones\"/>"),
         {"creator=Jones"},
         false,
         false},
        {"a second criterion waits for a later element",
         native("<meta name=\"creator\" content=\"Smith\"/>\r\n"
                "<meta name=\"creator\" content=\"Jones\"/>"),
         {"creator=Smith", "creator=Jones"},
         false,
         true},
        {"every criterion must be met", native(title), {"title=report", "creator=x"}, false, false},
        {"content first and blanks around equals",
         native("<meta  content = \"Annual Report\"   name = \"title\" />"),
         {"title=annual"},
         false,
         true},
        {"tabs and line breaks inside an element",
         native("<meta\tname=\"title\"\r\n\tcontent=\"Annual\r\nReport\"/>"),
         {"title=annual report"},
         false,
         true},
        {"unquoted attributes when a quote is somewhere",
         native("<meta name=title content=Annual scheme=\"x\"/>"),
         {"title=annual"},
         false,
         true},
        {"no double quote: element skipped",
         native("<meta name=title content=Annual/>"),
         {"title=annual"},
         false,
         false},
        {"blank before closing quote dropped",
         native("<meta name=\"title\" content=\"x \"/>"),
         {"title=x"},
         true,
         true},
        {"missing name attribute ends the scan",
         native("<meta content=\"a\" scheme=\"s\"/>\r\n<meta name=\"title\" content=\"a\"/>"),
         {"title=a"},
         false,
         false},
        {"empty content skips the element",
         native("<meta name=\"title\" content=\"\"/>\r\n<meta name=\"title\" content=\"a\"/>"),
         {"title=a"},
         false,
         true},
        {"names compare whole",
         native("<meta name=\"titles\" content=\"a\"/>"),
         {"title=a"},
         false,
         false},
        {"metadata block in any case",
         "<velmoraPackage><packagemetadata><meta name=\"t\" content=\"v\"/></PACKAGEMETADATA>"
         "<DocumentEncoding>",
         {"t=v"},
         false,
         true},
        {"no metadata block", "<velmoraPackage><DocumentEncoding>", {}, false, false},
        {"empty profile: native with metadata block", native(title), {}, false, true},
        {"empty profile: native without entries", native(title, false), {}, false, true},
        {"empty profile: veo", kVeo, {}, false, true},
        {"empty profile: first generation with a file", kFirstGenWithFile, {}, false, false},
        {"empty profile: not a package", "<root/>", {}, false, false},
        // A package without files is found by its metadata like any other.
        {"criteria: native without entries", native(title, false), {"title=report"}, false, true},
        {"criteria: native without entries, no match",
         native(title, false),
         {"title=minutes"},
         false,
         false},
        {"empty profile: native without entries or metadata block",
         "<velmoraPackage></velmoraPackage>",
         {},
         false,
         true},
        {"empty profile: native with an empty block and no entries",
         "<velmoraPackage><PackageMetadata></PackageMetadata></velmoraPackage>",
         {},
         false,
         true},
        {"empty profile: self-closed root", "<velmoraPackage/>", {}, false, true},
        {"criteria: self-closed root", "<velmoraPackage/>", {"title=x"}, false, false},
        {"criteria: veo never", kVeo, {"title=x"}, false, false},
        {"root with attributes is no package",
         "<velmoraPackage xmlns=\"u\"><PackageMetadata><meta name=\"t\" content=\"v\"/>"
         "</PackageMetadata><DocumentEncoding>",
         {},
         false,
         false},
        {"criteria lines without a value are dropped",
         native(title),
         {"title=", "=x", "creator"},
         false,
         true},
        {"only the first = splits",
         native("<meta name=\"t\" content=\"a=b\"/>"),
         {"t=a=b"},
         true,
         true},
    };
    // Each case takes the full path: the header text is read from the package, the criteria lines
    // are parsed, and then the two are matched.
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            headerMatches(readPackageHeaderText(c.content), parseCriteria(c.criteria), c.exact),
            c.matches);
    }
}

// The value the user typed is compared with the content as the document means it: entity and
// character references are read, in names too.
TEST(MetadataMatch, EscapedValuesCompareUnescaped) {
    // Each content is placed in the double-quoted content attribute of a creator meta element;
    // each criterion holds the typed, unescaped text.
    const struct {
        const char* content;
        const char* criterion;
        bool exact;
        bool matches;
    } cases[] = {
        {"Smith &amp; Jones", "creator=Smith & Jones", true, true},
        {"&quot;Quoted&quot;", "creator=\"quoted\"", true, true},
        {"a &lt;b&gt; c", "creator=<b>", false, true},
        {"O&apos;Brien", "creator=o'brien", true, true},
        {"caf&#233; &#x41;&#X42;", "creator=café AB", true, true},
        {"&#128512;", "creator=\xF0\x9F\x98\x80", true, true},
        // Still escaped in the file, the escaped text itself no longer matches.
        {"Smith &amp; Jones", "creator=&amp;", false, false},
        // What names no character stays as written.
        {"&#0; &#xD800; &bogus; &#12a; & alone", "creator=&#0; &#xD800; &bogus; &#12a; & alone",
         true, true},
        {"&amp;lt;", "creator=&lt;", true, true},
    };
    // The last rows show that references naming no valid character (zero, a surrogate, an unknown
    // name or a malformed number) stay literal. They also show that references are read only once:
    // &amp;lt; becomes &lt;, not <.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string pkg =
            native(std::string("<meta name=\"creator\" content=\"") + c.content + "\"/>");
        EXPECT_EQ(headerMatches(readPackageHeaderText(pkg), parseCriteria({c.criterion}), c.exact),
                  c.matches);
    }
    // Names are unescaped too: a&amp;b in the file matches the criterion name a&b.
    EXPECT_TRUE(
        headerMatches(readPackageHeaderText(native("<meta name=\"a&amp;b\" content=\"v\"/>")),
                      parseCriteria({"a&b=v"}), true));
}

TEST(MetadataMatch, CheckReadsTheFile) {
    test::TempDir dir;
    const auto criteria = parseCriteria({"title=report"});
    const std::string pkg = native("<meta name=\"title\" content=\"Annual Report\"/>");
    // The .xmlp extension is recognised in any letter case, while the same content under .xml
    // gives NoMatch rather than NotPackage.
    EXPECT_EQ(CheckPackageMetadata(dir.write("a.XmLp", pkg), criteria, false), CheckResult::Match);
    EXPECT_EQ(CheckPackageMetadata(dir.write("a.xml", pkg), criteria, false), CheckResult::NoMatch);
    // Content that is not a package gives NotPackage, and a missing file gives Unreadable.
    EXPECT_EQ(CheckPackageMetadata(dir.write("b.xmlp", "plain"), criteria, false),
              CheckResult::NotPackage);
    EXPECT_EQ(CheckPackageMetadata(dir / "gone.xmlp", criteria, false), CheckResult::Unreadable);
}

TEST(MetadataMatch, CriteriaFromProfileRows) {
    // Both parts of a row are trimmed, and a row with a blank name or value is dropped. A name
    // that holds = is joined as written.
    EXPECT_EQ(criteriaLines({{" title ", " x "}, {"creator", "  "}, {"", "v"}, {"a=b", "c"}}),
              (std::vector<std::string>{"title=x", "a=b=c"}));
}

TEST(MetadataMatch, NormalisingCollapsesBlankPairsOnce) {
    // CR, LF and tab each become a space, and then each pair of spaces collapses once: four spaces
    // give two, three give two, and CRLF gives one.
    EXPECT_EQ(normaliseBlock("a\r\nb\tc"), "a b c");
    EXPECT_EQ(normaliseBlock("a    b"), "a  b");
    EXPECT_EQ(normaliseBlock("a   b"), "a  b");
}

TEST(StringLib, Helpers) {
    // splitAtFirst splits at the first separator only. Without a separator, the whole text is the
    // first part and the second part is empty.
    EXPECT_EQ(splitAtFirst("a=b=c", '='),
              (std::pair<std::string_view, std::string_view>("a", "b=c")));
    EXPECT_EQ(splitAtFirst("abc", '='), (std::pair<std::string_view, std::string_view>("abc", "")));
    // textBetween returns the first match and compares the markers with their letter case.
    EXPECT_EQ(textBetween("x<a>1</a><a>2</a>", "<a>", "</a>"),
              std::optional<std::string_view>("1"));
    EXPECT_EQ(textBetween("<A>1</a>", "<a>", "</a>"), std::nullopt);
    // textBetweenNoCase ignores letter case in both markers. It also reports endAt, here 9, the
    // offset where the end marker begins.
    const auto found = textBetweenNoCase("x<A>Mixed</a>", "<a>", "</A>");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "Mixed");
    EXPECT_EQ(found->endAt, 9u);
    // Empty text between the markers counts as not found, as does a missing end marker.
    EXPECT_FALSE(textBetweenNoCase("<a></a>", "<a>", "</a>"));
    EXPECT_FALSE(textBetweenNoCase("<a>open", "<a>", "</a>"));
}

}  // namespace
}  // namespace vel::finder
