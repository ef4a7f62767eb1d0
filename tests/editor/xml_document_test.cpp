/*
 * Tests XmlDocument's reading and writing and the free helpers used alongside it. The reading and
 * writing checks cover formatted and compact text, references, input encodings, parse error
 * details, round trips of random trees, and nesting limits. A test that runs on a small thread
 * stack checks that every walk over a tree at the limit is done without deep recursion. The helper
 * tests cover element removal, detection of package machinery nodes and the checks that decide
 * what text each node kind can hold.
 */
#include "editor/xml_document.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <random>

namespace vel::editor {
namespace {

// Loads text into a fresh document and writes it back; a load failure throws and fails the test.
std::string reserialize(std::string_view text, XmlDocument::Options options = {}) {
    XmlDocument doc(options);
    doc.loadText(text);
    return doc.serialize();
}

TEST(XmlDocument, FormattedTextForm) {
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\"><!--c--><e><f/></e>"
        "<t>x<b/>y</t><?pi data?><k><![CDATA[<raw>]]></k></r>";
    // The formatted form puts each node on its own CRLF line with two-space indentation, but keeps
    // mixed content, as in t, and an element holding only CDATA, as in k, on one line.
    EXPECT_EQ(reserialize(text),
              "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r SYSTEM \"r.dtd\">\r\n<r a=\"1\">\r\n"
              "  <!--c-->\r\n  <e>\r\n    <f/>\r\n  </e>\r\n  <t>x<b/>y</t>\r\n"
              "  <?pi data?>\r\n  <k><![CDATA[<raw>]]></k>\r\n</r>");
    // With these options the text is written back byte for byte as it was read.
    EXPECT_EQ(reserialize(text, {false, true}),
              "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\"><!--c--><e><f/></e>"
              "<t>x<b/>y</t><?pi data?><k><![CDATA[<raw>]]></k></r>");
}

TEST(XmlDocument, ExplicitEndTagMark) {
    XmlDocument doc;
    doc.loadText("<r><a/><b></b></r>");
    doc.setExplicitEndTag(doc.documentElement().child("a"), true);
    // The mark writes a as start and end tags; b was read with an end tag but is written as an
    // empty element, so the form read is not kept.
    EXPECT_EQ(doc.serialize(), "<r>\r\n  <a></a>\r\n  <b/>\r\n</r>");
}

TEST(XmlDocument, EscapesAndReferencesAsWritten) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<r>a &amp; b &#233; &lt;</r>", "<r>a &amp; b &#233; &lt;</r>"},  // kept as written
        {"<r>caf\xc3\xa9 \xe2\x82\xac</r>", "<r>caf&#233; &#8364;</r>"},
        {"<r t=\"a &quot;q&quot; \xc3\xa9\"/>", "<r t=\"a &quot;q&quot; &#233;\"/>"},
        {"<r>]]&gt;</r>", "<r>]]&gt;</r>"},
        // A reference name is ASCII: the writer spells other characters as references.
        {"<r>&caf\xc3\xa9;</r>", "<r>&amp;caf&#233;;</r>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reserialize(c.in), c.out) << c.in;
    }
    // Text set by editing: a bare "&" or a quote becomes a reference, real references stay.
    EXPECT_EQ(escapeModelText("R&D &amp; <x> & ;"), "R&amp;D &amp; &lt;x> &amp; ;");
    // Quotes in attribute values become "&#34;", and a "&#34;" already written stays.
    EXPECT_EQ(escapeModelAttribute("say \"hi\" &#34;"), "say &#34;hi&#34; &#34;");
}

TEST(XmlDocument, Encodings) {
    const std::string expected = "<r>&#233;&#8364;</r>";
    // The byte-order mark is dropped, and the text reads as UTF-8.
    EXPECT_EQ(reserialize("\xEF\xBB\xBF<r>\xc3\xa9\xe2\x82\xac</r>"), expected);
    // What is written is UTF-8 (names, comments and CDATA cannot use references), and says so.
    EXPECT_EQ(reserialize("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xe9\x80</r>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + expected);
    EXPECT_EQ(reserialize("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><!--\xe9--></r>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\r\n  <!--\xc3\xa9-->\r\n</r>");
    // Reading the written text a second time gives the same result, since it now declares UTF-8.
    EXPECT_EQ(reserialize(reserialize("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>"
                                      "<![CDATA[\xe9]]></r>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r><![CDATA[\xc3\xa9]]></r>");
    // A declaration reads back even when a value holds "?>".
    XmlDocument odd;
    odd.loadText("<?xml version=\"1.0\"?><r/>");
    odd.dom().first_child().append_attribute("note") = "a?>b";
    // The "?>" inside the declaration's value is written as "?&gt;", so the declaration ends where
    // it should when read back.
    EXPECT_EQ(reserialize(odd.serialize()), "<?xml version=\"1.0\" note=\"a?&gt;b\"?>\r\n<r/>");
    // Only the declaration's own "encoding" names an encoding; the text stays as it is.
    for (const char* other : {"<?xml-note encoding=\"ISO-8859-1\"?>",
                              "<?xml version=\"1.0\" xencoding=\"ISO-8859-1\"?>",
                              "<?xml version=\" encoding='ISO-8859-1'\"?>"}) {
        // Each variant leaves the bytes read as UTF-8, so the comment comes back unchanged.
        const std::string text = other + std::string("<r><!--\xc3\xa9--></r>");
        EXPECT_NE(reserialize(text).find("<!--\xc3\xa9-->"), std::string::npos) << other;
    }
    // The explicit length of 20 keeps the zero bytes of the UTF-16 text, which a plain C string
    // would end at.
    const std::string utf16("\xFF\xFE<\0r\0>\0\xE9\0\xAC\x20<\0/\0r\0>\0", 20);
    EXPECT_EQ(reserialize(utf16), expected);
}

TEST(XmlDocument, ParseErrorsTellWhere) {
    XmlDocument doc;
    try {
        doc.loadText("<r>\n  <a>\n  </b>\n</r>");
        ADD_FAILURE();
    } catch (const XmlParseError& e) {
        EXPECT_EQ(e.info().line, 3);
        EXPECT_EQ(e.info().offset, 14);
        EXPECT_EQ(e.info().column, 5);
        EXPECT_FALSE(e.info().message.empty());
        EXPECT_EQ(e.info().text, "<r>\n  <a>\n  </b>\n</r>");
    }
    // A failed load leaves the document empty, not half-built.
    EXPECT_TRUE(doc.empty());
    // Empty text has no document element and is refused.
    EXPECT_THROW(doc.loadText(""), XmlParseError);
}

// Random trees of every node kind read back from their own text unchanged.
TEST(XmlDocument, WrittenTextReadsBackTheSame) {
    // A fixed seed makes all 200 rounds the same on every run.
    std::mt19937 random(5);
    const char* names[] = {"a", "vers:Text", "b_c", "d-e"};
    const char* texts[] = {"plain",   "R&D",        "\"q\" 'a' <x>", "caf\xc3\xa9 \xe2\x82\xac",
                           "a ]]> b", "&amp; kept", "line\nbreak"};
    for (int round = 0; round < 200; ++round) {
        XmlDocument doc;
        doc.dom().append_child(pugi::node_declaration).append_attribute("version") = "1.0";
        pugi::xml_node root = doc.dom().append_child("root");
        std::vector<pugi::xml_node> elements{root};
        // Each round adds 30 nodes under randomly chosen elements already in the tree; elements
        // take two of the six cases.
        for (int i = 0; i < 30; ++i) {
            pugi::xml_node parent = elements[random() % elements.size()];
            switch (random() % 6) {
                case 0:
                case 1: {
                    pugi::xml_node e = parent.append_child(names[random() % 4]);
                    e.append_attribute("k") = texts[random() % 7];
                    elements.push_back(e);
                    break;
                }
                case 2:
                    parent.append_child(pugi::node_pcdata)
                        .set_value(escapeModelText(texts[random() % 7]).c_str());
                    break;
                case 3:
                    parent.append_child(pugi::node_comment).set_value("note");
                    break;
                case 4:
                    parent.append_child(pugi::node_cdata).set_value("<b>&</b>");
                    break;
                default: {
                    pugi::xml_node pi = parent.append_child(pugi::node_pi);
                    pi.set_name("vmcompression");
                    pi.set_value("protected=\"No\"");
                }
            }
        }
        const std::string text = doc.serialize();
        XmlDocument back;
        back.loadText(text);
        // Written text must read back and write out identically, so writing is a fixed point after
        // one pass.
        ASSERT_EQ(back.serialize(), text) << text;
    }
}

TEST(XmlDocument, TreeHelpers) {
    XmlDocument doc;
    doc.loadText("<r><a x=\"1\" y=\"2\"><b/>t</a><c/></r>");
    std::vector<std::string> order;
    for (pugi::xml_node n : descendants(doc.documentElement())) {
        // Text nodes have no name, so they are labelled "#text" in the order.
        order.push_back(n.type() == pugi::node_pcdata ? std::string("#text") : n.name());
    }
    // The walk is in document order and does not include the element it starts from.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "#text", "c"}));
    const pugi::xml_node a = doc.documentElement().child("a");
    // Inserts a copy of a before c that keeps a's attributes but not its children.
    shallowCopy(a, doc.documentElement(), doc.documentElement().child("c"));
    EXPECT_TRUE(renameAttribute(a, "x", "z"));
    // The renamed attribute keeps its place ahead of y.
    EXPECT_EQ(doc.serialize(),
              "<r>\r\n  <a z=\"1\" y=\"2\">\r\n    <b/>t</a>\r\n  <a x=\"1\" y=\"2\"/>\r\n  "
              "<c/>\r\n</r>");
}

TEST(XmlDocument, MachineryNodes) {
    XmlDocument doc;
    doc.loadText(
        "<velmoraPackage><DocumentEncoding><?vmcompression protected=\"No\"?><?vmfixity "
        "sha256=\"0\"?><EncodingMetadata>"
        "<FileIdentifier>f</FileIdentifier></EncodingMetadata><DocumentData><!--k--></DocumentData>"
        "</DocumentEncoding><x>t</x></velmoraPackage>");
    const pugi::xml_node entry = doc.documentElement().child("DocumentEncoding");
    // The second argument is false for a native package.
    EXPECT_TRUE(IsPackageMachineryNode(entry.first_child(), false));  // the instruction
    EXPECT_TRUE(IsPackageMachineryNode(entry.first_child().next_sibling(), false));  // fixity
    EXPECT_TRUE(IsPackageMachineryNode(entry.child("DocumentData"), false));
    EXPECT_TRUE(IsPackageMachineryNode(entry.child("DocumentData").first_child(), false));
    EXPECT_TRUE(IsPackageMachineryNode(
        entry.child("EncodingMetadata").child("FileIdentifier").first_child(), false));
    // The entry element itself is not machinery.
    EXPECT_FALSE(IsPackageMachineryNode(entry, false));
    // Text of an ordinary element is not machinery.
    EXPECT_FALSE(IsPackageMachineryNode(doc.documentElement().child("x").first_child(), false));

    doc.loadText(
        "<vers:VERSEncapsulatedObject><vers:Encoding><vers:EncodingMetadata><vers:FileIdentifier>"
        "<vers:Text>f</vers:Text></vers:FileIdentifier></vers:EncodingMetadata><vers:DocumentData/>"
        "</vers:Encoding><vers:Text>free</vers:Text></vers:VERSEncapsulatedObject>");
    const pugi::xml_node veoEntry = doc.documentElement().child("vers:Encoding");
    const pugi::xml_node id = veoEntry.child("vers:EncodingMetadata").child("vers:FileIdentifier");
    // With true, the text inside the vers identifier's vers:Text is machinery.
    EXPECT_TRUE(IsPackageMachineryNode(id.child("vers:Text").first_child(), true));
    EXPECT_FALSE(IsPackageMachineryNode(id, true));  // FileIdentifier is native machinery only
    EXPECT_TRUE(IsPackageMachineryNode(veoEntry.child("vers:DocumentData"), true));
    // A vers:Text outside an encoding entry is not machinery.
    EXPECT_FALSE(
        IsPackageMachineryNode(doc.documentElement().child("vers:Text").first_child(), true));
}

// Elements nested `levels` deep, with `leaves` empty elements in the deepest one.
std::string nested(int levels, int leaves = 0) {
    // nested(3, 1) gives "<e><e><e><f/></e></e></e>".
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "<e>";
    }
    for (int i = 0; i < leaves; ++i) {
        text += "<f/>";
    }
    for (int i = 0; i < levels; ++i) {
        text += "</e>";
    }
    return text;
}

// Runs `work` on a thread with a small stack, as a worker thread may have.
void onSmallStack(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A 128 KiB stack, so deep recursion over a tree at the nesting limit would overflow it.
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the function pointer pthread_create needs;
    // work stays alive because the thread is joined before this function returns.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* f) -> void* {
                      (*static_cast<std::function<void()>*>(f))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(XmlDocument, NestingIsBoundedAndEveryWalkStaysOffTheStack) {
    onSmallStack([] {
        // At the limit: read, written, copied, entries removed and cleared.
        XmlDocument doc;
        ASSERT_NO_THROW(doc.loadText(nested(kMaxNestingDepth)));
        const std::string text = doc.serialize();
        XmlDocument copy;
        doc.copyTo(copy);
        EXPECT_EQ(copy.serialize(), text);
        // Removing the outermost e takes every nested e with it, so the count is 1.
        EXPECT_EQ(removeElementsNamed(copy.documentElement(), "e"), 1u);  // the outermost only
        // subtreeHeight counts element levels, which here equal the limit.
        EXPECT_EQ(subtreeHeight(doc.documentElement()), kMaxNestingDepth);
        doc.clear();

        // One more level, or a hundred times more, is refused, and nothing is left behind.
        for (int levels : {kMaxNestingDepth + 1, 100 * kMaxNestingDepth}) {
            EXPECT_THROW(doc.loadText(nested(levels)), DocumentTooDeep);
            EXPECT_TRUE(doc.empty());
        }
    });
    // Text below the deepest element is not an element level of its own.
    XmlDocument doc;
    EXPECT_NO_THROW(doc.loadText(
        "<r>" + nested(kMaxNestingDepth - 1).insert(3 * (kMaxNestingDepth - 1), "t<!--c-->") +
        "</r>"));
}

TEST(XmlDocument, WrittenTextGrowsLinearlyWithDepth) {
    // Indentation stops growing deep down, so many elements at the deepest level do not
    // make the text grow with the square of the depth.
    XmlDocument doc;
    // kMaxNestingDepth - 1 levels with 1000 empty elements in the deepest one.
    doc.loadText(nested(kMaxNestingDepth - 1, 1000));
    std::size_t longest = 0;
    const std::string text = doc.serialize();
    // Splits the text at each CRLF; end + 2 skips the pair, and a missing CRLF sets end to the
    // size, which ends the loop.
    for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
        end = std::min(text.find("\r\n", at), text.size());
        longest = std::max(longest, end - at);
    }
    // Lines stay short even at full depth, so indentation is capped.
    EXPECT_LE(longest, 140u);
    XmlDocument back;
    back.loadText(text);
    EXPECT_EQ(back.serialize(), text);
}

TEST(XmlDocument, RemovingElementsTakesNestedOnesAndLeavesTextAlone) {
    XmlDocument doc;
    doc.loadText(
        "<r><!-- add a <DocumentEncoding> per file --><m/><DocumentEncoding><DocumentEncoding/>"
        "</DocumentEncoding><x><DocumentEncoding a=\"1\"/><y>keep</y></x><DocumentEncoding/></r>");
    // Three are removed: the outer one with its nested child, the one inside x and the last; the
    // nested child is not counted on its own, and the comment's text is left as it is.
    EXPECT_EQ(removeElementsNamed(doc.documentElement(), "DocumentEncoding"), 3u);
    EXPECT_EQ(doc.serialize(),
              "<r>\r\n  <!-- add a <DocumentEncoding> per file -->\r\n  <m/>\r\n  <x>\r\n"
              "    <y>keep</y>\r\n  </x>\r\n</r>");
    // A second pass finds none left.
    EXPECT_EQ(removeElementsNamed(doc.documentElement(), "DocumentEncoding"), 0u);
}

TEST(XmlDocument, TypedNodeTextChecks) {
    using CheckFn = std::string (*)(std::string_view);
    struct Case {
        CheckFn check;
        const char* text;
        bool accepted;
    } cases[] = {
        {checkName, "meta", true},
        {checkName, "vers:Text", true},
        {checkName, "_a.b-c9", true},
        {checkName, "caf\xc3\xa9", true},
        {checkName, "my attr", false},
        {checkName, "", false},
        {checkName, "9a", false},
        {checkName, "-a", false},
        {checkName, "a=b", false},
        {checkName, "a\xe9", false},  // not UTF-8
        {checkText, "a < b & c\r\n\t", true},
        {checkText, "bell\x07", false},
        {checkComment, "a - b", true},
        {checkComment, "a -- b", false},
        {checkComment, "ends-", false},
        {checkComment, "-starts", true},
        {checkCData, "] ]> ]]", true},
        {checkCData, "x]]>y", false},
        {checkInstructionTarget, "vmcompression", true},
        {checkInstructionTarget, "xml", false},
        {checkInstructionTarget, "XmL", false},
        {checkInstructionTarget, "xml-stylesheet", true},
        {checkInstructionTarget, "my pi", false},
        {checkInstructionData, "protected=\"No\"", true},
        {checkInstructionData, "a ?> b", false},
    };
    for (const Case& c : cases) {
        // Each check returns an empty string when the text is accepted and a message otherwise.
        EXPECT_EQ(c.check(c.text).empty(), c.accepted) << c.text;
    }
    // The comment check's message is the one the editor shows when it refuses comment text.
    EXPECT_EQ(checkComment("a--b"), "A comment cannot hold \"--\" or end with \"-\".");
}

}  // namespace
}  // namespace vel::editor
