/*
 * Checks DtdView and the free group helpers against the native DTD and against DTD files written
 * to a temporary folder. A default-constructed DtdView answers from the native DTD. load(true,
 * path) makes look-ups answer from that file's text instead, and load(false, ...) returns to the
 * native DTD. normalise rewrites raw DTD text and throws engine::VelError naming the given path
 * when a declaration lacks its closing ">". StripGroup, SequenceItems, ChoiceItems and GroupItems
 * break a content model into the GroupSplit lists that ChildCandidates returns.
 */
#include "editor/dtd_model.h"

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "support/temp_dir.h"

namespace vel::editor {
namespace {

using Items = std::vector<std::string>;

TEST(DtdModel, NativeDtdQueries) {
    // No file is loaded, so every answer here comes from the native DTD.
    const DtdView dtd;
    EXPECT_EQ(dtd.RootElementName(), "velmoraPackage");
    EXPECT_EQ(dtd.ContentModelOf("velmoraPackage"), "(PackageMetadata, DocumentEncoding*)");
    EXPECT_EQ(dtd.ContentModelOf("META"), "EMPTY");  // found without regard to case
    EXPECT_EQ(dtd.ContentModelOf("Document"), "");   // needs a blank after the name

    // count is the number of items: 0 for an EMPTY model such as meta, and -10 for a name that has
    // no declaration; the single #PCDATA of FileIdentifier still counts as one item.
    struct Case {
        const char* name;
        int count;
        Items items;
    } cases[] = {
        {"velmoraPackage", 2, {"PackageMetadata", "DocumentEncoding"}},
        {"DocumentEncoding", 3, {"DocumentMetadata", "EncodingMetadata", "DocumentData"}},
        {"meta", 0, {}},
        {"FileIdentifier", 1, {"#PCDATA"}},
        {"DocumentData", 0, {}},
        {"unknown", -10, {}},
    };
    for (const Case& c : cases) {
        const GroupSplit split = dtd.ChildCandidates(c.name);
        // Streaming the name into the failure message tells which element's case went wrong.
        EXPECT_EQ(split.count, c.count) << c.name;
        EXPECT_EQ(split.items, c.items) << c.name;
    }
}

// Look-ups answer from the first "<!ELEMENT name " in the text, whatever the letter case, and a
// second load forgets the first DTD's names.
TEST(DtdModel, LookupsTakeTheFirstDeclarationOfTheName) {
    test::TempDir dir;
    // Doc and doc both match the name "doc" without regard to case, so every spelling of it gets
    // the first declaration's model, "(Part)*", and never EMPTY.
    dir.write("one.dtd",
              "<!ELEMENT Doc (Part)*>\n<!ELEMENT doc EMPTY>\n<!ELEMENT part (#PCDATA)>\n"
              "<!-- <!ELEMENT note (x)> -->");
    dir.write("two.dtd", "<!ELEMENT other (#PCDATA)>");
    DtdView dtd;
    dtd.load(true, dir / "one.dtd");
    EXPECT_EQ(dtd.ContentModelOf("DOC"), "(Part)*");
    EXPECT_EQ(dtd.ContentModelOf("doc"), "(Part)*");
    EXPECT_EQ(dtd.ContentModelOf("PART"), "(#PCDATA)");
    EXPECT_EQ(dtd.ContentModelOf("note"), "(x)");  // the text is searched, comments and all
    // doc resolves to the repeated group "(Part)*", so it needs no end tag away from the document
    // element; Part resolves to "(#PCDATA)", which is declared, non-EMPTY and not repeated.
    EXPECT_FALSE(dtd.needsExplicitEndTag("doc", false));
    EXPECT_TRUE(dtd.needsExplicitEndTag("Part", false));
    dtd.load(true, dir / "two.dtd");
    EXPECT_EQ(dtd.ContentModelOf("doc"), "");
    EXPECT_EQ(dtd.ContentModelOf("other"), "(#PCDATA)");
}

// Each run of blanks, tabs and line breaks becomes one blank, and a blank is put between a name
// and a "(" written right after it, as in "vers:Text(#PCDATA)".
TEST(DtdModel, Normalisation) {
    const std::string text = DtdView::normalise(
        "<!-- x -->\n<!ELEMENT   vers:Text(#PCDATA)>\n<!element a\n\t(b,\n\t c?)*>\n"
        "<!ATTLIST\n  a id CDATA #IMPLIED>",
        "/p/vers.dtd");
    EXPECT_NE(text.find("<!ELEMENT vers:Text (#PCDATA)>"), std::string::npos) << text;
    EXPECT_NE(text.find("<!ATTLIST a id CDATA #IMPLIED>"), std::string::npos) << text;

    // Loading the normalised text shows that load accepts it, and that the first declared element
    // becomes the root.
    test::TempDir dir;
    dir.write("vers.dtd", text);
    DtdView dtd;
    dtd.load(true, dir / "vers.dtd");
    EXPECT_EQ(dtd.RootElementName(), "vers:Text");
    EXPECT_EQ(dtd.ContentModelOf("vers:Text"), "(#PCDATA)");
    EXPECT_EQ(dtd.ContentModelOf("a"), "(b, c?)*");

    // Each bad text stops before its closing ">"; the message names the path given to normalise,
    // which need not exist on disk.
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"<!ELEMENT a (b)",
         "Local DTD file /p/vers.dtd is invalid. Missing end of element declaration."},
        {"<!ATTLIST a b CDATA",
         "Local DTD file /p/vers.dtd is invalid. Missing end of ATTLIST declaration."},
    };
    for (const Bad& b : bad) {
        try {
            DtdView::normalise(b.text, "/p/vers.dtd");
            // This line is reached only if normalise returned instead of throwing.
            ADD_FAILURE() << b.text;
        } catch (const engine::VelError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
    // With true, a missing file throws, and the message carries the full path.
    try {
        dtd.load(true, dir / "missing.dtd");
        ADD_FAILURE();
    } catch (const engine::VelError& e) {
        EXPECT_EQ(std::string(e.what()), "Local DTD file cannot be loaded. File " +
                                             (dir / "missing.dtd").string() + " does not exist.");
    }
    dtd.load(false, dir / "missing.dtd");  // the native DTD needs no file
    EXPECT_EQ(dtd.RootElementName(), "velmoraPackage");
}

// One outer pair of parentheses is dropped together with a trailing "*" or "+", and the blanks are
// trimmed; when the parentheses do not form a single group, as in "(a) | (b)" or the unclosed "(a,
// b", the text is kept.
TEST(DtdModel, StripGroup) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"(a, b)*", "a, b"},  {"(a) | (b)", "(a) | (b)"}, {"()", ""},
        {" plain ", "plain"}, {"(a, b", "(a, b"},         {"(a)+", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripGroup(c.in), c.out) << c.in;
    }
}

// Commas split a sequence and bars split a choice; a "?" after a name is dropped from the item.
TEST(DtdModel, SplittingGroups) {
    EXPECT_EQ(SequenceItems("FileIdentifier, FileEncoding?, FileRendering?").items,
              (Items{"FileIdentifier", "FileEncoding", "FileRendering"}));
    EXPECT_EQ(ChoiceItems("#PCDATA | a | b").items, (Items{"#PCDATA", "a", "b"}));
    // Blank input gives -10, the same count an undeclared element gets.
    EXPECT_EQ(SequenceItems("  ").count, -10);
    // The skip after "(" ends at the first ")": a group nested two deep gives four items.
    EXPECT_EQ(SequenceItems("x, (y, (z, w), v), u").count, 4);

    // An inner group becomes one item without its parentheses, so "(b, c)" turns into "b, c".
    const GroupSplit choice = GroupItems("a | (b, c) | d");
    EXPECT_TRUE(choice.isChoice);
    EXPECT_EQ(choice.items, (Items{"a", "b, c", "d"}));
    // This text splits only at its comma, and "b | c" stays one item.
    const GroupSplit sequence = GroupItems("a, b | c");
    EXPECT_FALSE(sequence.isChoice);
    EXPECT_EQ(sequence.items, (Items{"a", "b | c"}));
    EXPECT_EQ(GroupItems("a, (b, c").items, (Items{"a", "(b, c"}));  // no ")": kept whole
}

TEST(DtdModel, CandidatesKeepInnerGroups) {
    DtdView dtd;
    test::TempDir dir;
    dir.write("v.dtd",
              "<!ELEMENT r (a, (b | c))>\n<!ELEMENT m (#PCDATA | b)*>\n<!ELEMENT e EMPTY>\n"
              "<!ELEMENT s (x, y)+>\n<!ELEMENT n (a)>");
    dtd.load(true, dir / "v.dtd");
    // The outer parentheses of r are removed, but its inner choice stays whole as the single
    // candidate "b | c".
    EXPECT_EQ(dtd.ChildCandidates("r").items, (Items{"a", "b | c"}));
    // The "+" after s's group is stripped before it is split.
    EXPECT_EQ(dtd.ChildCandidates("s").items, (Items{"x", "y"}));

    // Explicit end tags: the document element unless EMPTY or a repeated group; others only
    // for a declared, non-EMPTY model that is not a repeated group.
    EXPECT_TRUE(dtd.needsExplicitEndTag("r", true));
    // m's model "(#PCDATA | b)*" is a repeated group, so even as the document element it needs no
    // end tag.
    EXPECT_FALSE(dtd.needsExplicitEndTag("m", true));
    EXPECT_TRUE(dtd.needsExplicitEndTag("undeclared", true));
    EXPECT_FALSE(dtd.needsExplicitEndTag("undeclared", false));
    EXPECT_FALSE(dtd.needsExplicitEndTag("e", false));
    EXPECT_FALSE(dtd.needsExplicitEndTag("m", false));
    EXPECT_TRUE(dtd.needsExplicitEndTag("n", false));
    const DtdView native;
    EXPECT_TRUE(native.needsExplicitEndTag("PackageMetadata", false));
    EXPECT_FALSE(native.needsExplicitEndTag("meta", false));
}

}  // namespace
}  // namespace vel::editor
