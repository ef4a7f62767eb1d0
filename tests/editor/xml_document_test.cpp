#include "editor/xml_document.h"

#include <gtest/gtest.h>

#include <random>

namespace vel::editor {
namespace {

std::string reserialize(std::string_view text, XmlDocument::Options options = {}) {
    XmlDocument doc(options);
    doc.loadText(text);
    return doc.serialize();
}

TEST(XmlDocument, FormattedTextForm) {
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\"><!--c--><e><f/></e>"
        "<t>x<b/>y</t><?pi data?><k><![CDATA[<raw>]]></k></r>";
    EXPECT_EQ(reserialize(text),
              "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r SYSTEM \"r.dtd\">\r\n<r a=\"1\">\r\n"
              "  <!--c-->\r\n  <e>\r\n    <f/>\r\n  </e>\r\n  <t>x<b/>y</t>\r\n"
              "  <?pi data?>\r\n  <k><![CDATA[<raw>]]></k>\r\n</r>");
    EXPECT_EQ(reserialize(text, {false, true}),
              "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\"><!--c--><e><f/></e>"
              "<t>x<b/>y</t><?pi data?><k><![CDATA[<raw>]]></k></r>");
}

TEST(XmlDocument, ExplicitEndTagMark) {
    XmlDocument doc;
    doc.loadText("<r><a/><b></b></r>");
    doc.setExplicitEndTag(doc.documentElement().child("a"), true);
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reserialize(c.in), c.out) << c.in;
    }
    // Text set by editing: a bare "&" or a quote becomes a reference, real references stay.
    EXPECT_EQ(escapeModelText("R&D &amp; <x> & ;"), "R&amp;D &amp; &lt;x> &amp; ;");
    EXPECT_EQ(escapeModelAttribute("say \"hi\" &#34;"), "say &#34;hi&#34; &#34;");
}

TEST(XmlDocument, Encodings) {
    const std::string expected = "<r>&#233;&#8364;</r>";
    EXPECT_EQ(reserialize("\xEF\xBB\xBF<r>\xc3\xa9\xe2\x82\xac</r>"), expected);
    EXPECT_EQ(reserialize("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xe9\x80</r>"),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n" + expected);
    EXPECT_EQ(reserialize("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9</r>"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>&#233;</r>");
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
    EXPECT_TRUE(doc.empty());
    EXPECT_THROW(doc.loadText(""), XmlParseError);
}

// Random trees of every node kind read back from their own text unchanged.
TEST(XmlDocument, WrittenTextReadsBackTheSame) {
    std::mt19937 random(5);
    const char* names[] = {"a", "vers:Text", "b_c", "d-e"};
    const char* texts[] = {"plain",   "R&D",        "\"q\" 'a' <x>", "caf\xc3\xa9 \xe2\x82\xac",
                           "a ]]> b", "&amp; kept", "line\nbreak"};
    for (int round = 0; round < 200; ++round) {
        XmlDocument doc;
        doc.dom().append_child(pugi::node_declaration).append_attribute("version") = "1.0";
        pugi::xml_node root = doc.dom().append_child("root");
        std::vector<pugi::xml_node> elements{root};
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
        ASSERT_EQ(back.serialize(), text) << text;
    }
}

TEST(XmlDocument, TreeHelpers) {
    XmlDocument doc;
    doc.loadText("<r><a x=\"1\" y=\"2\"><b/>t</a><c/></r>");
    std::vector<std::string> order;
    for (pugi::xml_node n : descendants(doc.documentElement())) {
        order.push_back(n.type() == pugi::node_pcdata ? std::string("#text") : n.name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "#text", "c"}));
    const pugi::xml_node a = doc.documentElement().child("a");
    shallowCopy(a, doc.documentElement(), doc.documentElement().child("c"));
    EXPECT_TRUE(renameAttribute(a, "x", "z"));
    EXPECT_EQ(doc.serialize(),
              "<r>\r\n  <a z=\"1\" y=\"2\">\r\n    <b/>t</a>\r\n  <a x=\"1\" y=\"2\"/>\r\n  "
              "<c/>\r\n</r>");
}

TEST(XmlDocument, MachineryNodes) {
    XmlDocument doc;
    doc.loadText(
        "<velmoraPackage><DocumentEncoding><?vmcompression protected=\"No\"?><EncodingMetadata>"
        "<FileIdentifier>f</FileIdentifier></EncodingMetadata><DocumentData><!--k--></DocumentData>"
        "</DocumentEncoding><x>t</x></velmoraPackage>");
    const pugi::xml_node entry = doc.documentElement().child("DocumentEncoding");
    EXPECT_TRUE(IsPackageMachineryNode(entry.first_child(), false));  // the instruction
    EXPECT_TRUE(IsPackageMachineryNode(entry.child("DocumentData"), false));
    EXPECT_TRUE(IsPackageMachineryNode(entry.child("DocumentData").first_child(), false));
    EXPECT_TRUE(IsPackageMachineryNode(
        entry.child("EncodingMetadata").child("FileIdentifier").first_child(), false));
    EXPECT_FALSE(IsPackageMachineryNode(entry, false));
    EXPECT_FALSE(IsPackageMachineryNode(doc.documentElement().child("x").first_child(), false));

    doc.loadText(
        "<vers:VERSEncapsulatedObject><vers:Encoding><vers:EncodingMetadata><vers:FileIdentifier>"
        "<vers:Text>f</vers:Text></vers:FileIdentifier></vers:EncodingMetadata><vers:DocumentData/>"
        "</vers:Encoding><vers:Text>free</vers:Text></vers:VERSEncapsulatedObject>");
    const pugi::xml_node veoEntry = doc.documentElement().child("vers:Encoding");
    const pugi::xml_node id = veoEntry.child("vers:EncodingMetadata").child("vers:FileIdentifier");
    EXPECT_TRUE(IsPackageMachineryNode(id.child("vers:Text").first_child(), true));
    EXPECT_FALSE(IsPackageMachineryNode(id, true));  // FileIdentifier is native machinery only
    EXPECT_TRUE(IsPackageMachineryNode(veoEntry.child("vers:DocumentData"), true));
    EXPECT_FALSE(
        IsPackageMachineryNode(doc.documentElement().child("vers:Text").first_child(), true));
}

}  // namespace
}  // namespace vel::editor
