/*
 * Checks the functions that show document nodes: NodeCaption and NodeImageIndex for each node
 * type, childRows for the rows of a node's children, attributePaneFor for the attribute pane
 * state, and findNode for tree search. The fixture opens a document in a DocumentSession over a
 * temporary folder that holds vers.dtd. at() finds nodes below the document element by XPath, so
 * each test can reach the session's DTD and included-file list.
 */
#include "editor/node_views.h"

#include <gtest/gtest.h>

#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::editor {
namespace {

class NodeViewsTest : public ::testing::Test {
  protected:
    // vers.dtd is copied before any test opens a document.
    NodeViewsTest() { fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers.dtd", dir / "vers.dtd"); }
    void open(const std::string& text) {
        ASSERT_TRUE(session.OpenDocumentFile(dir.write("doc.xmlt", text)));
    }
    pugi::xml_node at(const char* xpath) {
        return session.model.documentElement().select_node(xpath).node();
    }

    test::TempDir dir;
    platform::VelpackSettings settings;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    DocumentViews views;
    // session is declared last because members are built in declaration order, so dir, settings,
    // messages, files and views exist before it takes them.
    DocumentSession session{dir.path(), settings, messages, files, views};
};

TEST_F(NodeViewsTest, CaptionsAndImagesOfEachKind) {
    pugi::xml_document doc;
    // Without parse_pi and parse_comments, pugixml would drop the instruction and the comment.
    doc.load_string("<a x='1'><b/>t<![CDATA[c]]><?p d?><!--k--></a>",
                    pugi::parse_default | pugi::parse_pi | pugi::parse_comments);
    const pugi::xml_node a = doc.first_child();
    // An element with attributes gets a separate image, and the document node gets "[UNKNOWN]" and
    // -1.
    const struct {
        pugi::xml_node node;
        const char* caption;
        int image;
    } cases[] = {
        {a, "a", kImageElementWithAttributes},
        {a.child("b"), "b", kImageElement},
        {a.child("b").next_sibling(), "[TEXT]", kImageText},
        {a.child("b").next_sibling().next_sibling(), "[CDATA]", kImageCData},
        {a.last_child().previous_sibling(), "p", kImageInstruction},
        {a.last_child(), "[COMMENT]", kImageComment},
        {doc, "[UNKNOWN]", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NodeCaption(c.node), c.caption);
        EXPECT_EQ(NodeImageIndex(c.node), c.image) << c.caption;
    }
}

TEST_F(NodeViewsTest, ChildRowsShowEmptyElementsAsXmlAndEntriesAsTheirFile) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier>x</FileIdentifier>"
        "</EncodingMetadata><DocumentData/></DocumentEncoding></velmoraPackage>");
    // meta has no children, so its row shows the element as XML.
    const auto meta = childRows(session, at("//PackageMetadata"));
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].caption, "meta");
    EXPECT_EQ(meta[0].value, "<meta name=\"a\" content=\"b\"/>");

    // The name|folder reference "r.pdf|/home/u/" is shown as folder followed by name, while
    // PackageMetadata's row stays empty.
    session.included.add("r.pdf|/home/u/", at("//DocumentEncoding"));
    const auto top = childRows(session, session.model.documentElement());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].value, "");
    EXPECT_EQ(top[1].value, "/home/u/r.pdf");

    // A node without children shows itself; a text its value.
    const auto text = childRows(session, at("//FileIdentifier").first_child());
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].caption, "[TEXT]");
    EXPECT_EQ(text[0].value, "x");
}

TEST_F(NodeViewsTest, TheAttributePaneFollowsAttributesAndEmptyModels) {
    open(
        "<velmoraPackage><PackageMetadata><meta/></PackageMetadata><DocumentEncoding id=\"1\">"
        "<EncodingMetadata><FileIdentifier>x</FileIdentifier></EncodingMetadata><DocumentData/>"
        "</DocumentEncoding></velmoraPackage>");
    // PackageMetadata has no attributes and a non-EMPTY model, so its pane collapses; meta opens
    // because its model is EMPTY, DocumentEncoding because it has an attribute, and a text node
    // gets Empty.
    EXPECT_EQ(attributePaneFor(session, at("//PackageMetadata")), AttributePane::Collapse);
    EXPECT_EQ(attributePaneFor(session, at("//meta")), AttributePane::Open);  // EMPTY model
    EXPECT_EQ(attributePaneFor(session, at("//DocumentEncoding")), AttributePane::Open);
    EXPECT_EQ(attributePaneFor(session, at("//FileIdentifier").first_child()),
              AttributePane::Empty);
}

TEST_F(NodeViewsTest, TreeSearchByNameThenValueForwardOnly) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier>the data file</FileIdentifier>"
        "</EncodingMetadata><DocumentData/></DocumentEncoding>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier>Data</FileIdentifier>"
        "</EncodingMetadata><DocumentData/></DocumentEncoding></velmoraPackage>");
    const pugi::xml_node root = session.model.documentElement();
    const pugi::xml_node firstText = at("//FileIdentifier").first_child();
    const pugi::xml_node secondText =
        root.last_child().child("EncodingMetadata").child("FileIdentifier").first_child();

    // Whole word skips the name DocumentData and finds the text further down.
    EXPECT_EQ(findNode(root, false, "data", {false, true}), firstText);
    // Going on skips the node found; case then decides.
    EXPECT_EQ(findNode(firstText, true, "data", {false, true}), secondText);
    EXPECT_EQ(findNode(firstText, true, "data", {true, true}), pugi::xml_node());
    // Without whole words the element name counts first.
    EXPECT_EQ(findNode(root, false, " documentdata ", {}), at("//DocumentData"));
    // The search never wraps and an empty text finds nothing.
    EXPECT_EQ(findNode(secondText, true, "velmoraPackage", {}), pugi::xml_node());
    EXPECT_EQ(findNode(root, false, "  ", {}), pugi::xml_node());
}

}  // namespace
}  // namespace vel::editor
