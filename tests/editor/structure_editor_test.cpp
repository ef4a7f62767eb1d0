/*
 * Tests the structure editor's commands against a DocumentSession opened on files in a temporary
 * directory. Each test opens a document through the fixture and queues dialog inputs and
 * message-box answers in the scripted test doubles. It then calls one editor command and checks
 * the DOM, the session's modified flag and included-file list, the log, and the last message
 * shown. Dialog queues are consumed in order, one entry per dialog the command shows. Refused
 * commands are expected to return false (or an empty optional) and leave the tree as it was.
 */
#include "editor/structure_editor.h"

#include <gtest/gtest.h>

#include "engine/text_util.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::editor {
namespace {

using platform::MessageAnswer;

class StructureEditorTest : public ::testing::Test {
  protected:
    // Copies the shipped vers.dtd into the temporary directory, so each test starts from that DTD
    // and a test that writes its own vers.dtd changes only its copy.
    StructureEditorTest() {
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers.dtd", dir / "vers.dtd");
    }

    // Opens a document from text; `name` decides template or package by its extension.
    void open(const std::string& text, const std::string& name = "doc.xmlp") {
        // A fatal assertion in a helper returns only from the helper; streaming the text names the
        // input that failed to open.
        ASSERT_TRUE(session.OpenDocumentFile(dir.write(name, text))) << text;
    }
    // Opens a document from text as File > New opens a VEO template: an untitled new package.
    void openAsNewVeoPackage(const std::string& text, const std::string& name) {
        // The new-package state is set before the open so that the TemplateCopy load becomes an
        // untitled package instead of the template file itself.
        session.startNewDocument(editor::DocumentState::NewPackage, true);
        ASSERT_TRUE(session.OpenDocumentFile(dir.write(name, text),
                                             editor::DocumentSession::OpenAs::TemplateCopy));
    }
    // The document element of the session's model, as opposed to the document node returned by
    // model.dom().
    pugi::xml_node root() { return session.model.documentElement(); }
    pugi::xml_node at(const char* xpath) { return root().select_node(xpath).node(); }
    // Returns the serialized text from the document element's start tag on, dropping any
    // declaration, doctype or comment before it; substr throws if the tag is not found.
    std::string body() {
        std::string text = session.model.serialize();
        return text.substr(text.find('<' + std::string(root().name())));
    }
    // Empty when no message has been shown yet, so a test can compare against it without first
    // checking the count.
    std::string lastMessage() const {
        return messages.shown().empty() ? "" : messages.shown().back().text;
    }

    // Members initialize in declaration order: dir must come before session, which takes
    // dir.path(), and session, messages and dialogs must come before editor.
    test::TempDir dir;
    platform::VelpackSettings settings;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    DocumentViews views;
    DocumentSession session{dir.path(), settings, messages, files, views};
    test::ScriptedDialogs dialogs;
    engine::StringListLog log;
    StructureEditor editor{session, messages, dialogs, log};
};

// A minimal native package: metadata with one meta element, and one DocumentEncoding entry naming
// a file, with an empty DocumentData.
const std::string kNative =
    "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
    "<DocumentEncoding><EncodingMetadata><FileIdentifier>/f.txt</FileIdentifier></EncodingMetadata>"
    "<DocumentData/></DocumentEncoding></velmoraPackage>";

// The Insert commands place the new node as the previous sibling of the selected node.
TEST_F(StructureEditorTest, InsertingBeforeTheSelectedNode) {
    open(kNative);
    dialogs.texts = {"note"};
    ASSERT_TRUE(editor.InsertComment(root()));
    // Inserting before the document element puts the comment under the document node itself.
    EXPECT_EQ(session.model.dom().first_child().type(), pugi::node_comment);  // top level
    EXPECT_TRUE(session.modified());

    const pugi::xml_node data = at("//DocumentData");
    // Text beside DocumentData is refused as protected, while a comment in the same place is
    // allowed below.
    EXPECT_FALSE(editor.InsertText(data));
    EXPECT_EQ(lastMessage(), kProtectedNode);
    dialogs.texts = {"before data"};
    ASSERT_TRUE(editor.InsertComment(data));
    EXPECT_EQ(data.previous_sibling().type(), pugi::node_comment);

    // Text beside the document element would sit at top level, which XML does not allow.
    EXPECT_FALSE(editor.InsertText(root()));
    EXPECT_EQ(lastMessage(), "No node selected or cannot insert text at this level.");
    // The pair dialog's answer is a target and data; the vmcompression target is refused whatever
    // its data.
    dialogs.pairs = {std::pair<std::string, std::string>{"vmcompression", "x"}};
    EXPECT_FALSE(editor.InsertProcessingInstruction(at("//PackageMetadata")));
    EXPECT_EQ(lastMessage(), "The vmcompression processing instruction cannot be added.");
    // No text is queued here, so the CDATA dialog gets no input and the command returns false.
    EXPECT_FALSE(editor.InsertCData(root()));  // Cancel and refusals change nothing
}

// EditNodeContent shows the stored text with its references resolved, then stores the edited text
// escaped again.
TEST_F(StructureEditorTest, EditingTextResolvesAndEscapes) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<x>a &lt; b</x><y>c</y></velmoraPackage>",
        "t.xmlt");
    const pugi::xml_node text = at("//x").first_child();
    dialogs.texts = {"a < b & c"};
    ASSERT_TRUE(editor.EditNodeContent(text));
    // The dialog was shown "a < b": the "&lt;" in the stored text is resolved for editing.
    EXPECT_EQ(dialogs.shownTexts.back(), "a < b");
    // The bare "&" and "<" typed in the dialog are stored as references.
    EXPECT_STREQ(text.value(), "a &lt; b &amp; c");
    dialogs.texts = {"AT&T \"q\""};
    ASSERT_TRUE(editor.EditNodeContent(at("//y").first_child()));
    EXPECT_STREQ(at("//y").first_child().value(), "AT&T &quot;q&quot;");
    // Only one level is resolved: "&amp;lt;" becomes "&lt;", not "<", so an escaped reference
    // shown for editing stays readable as written.
    EXPECT_EQ(StructureEditor::resolveForEditing("&amp;lt; &apos;"), "&lt; '");
}

TEST_F(StructureEditorTest, MovingNodes) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\" "
        "z=\"c\"/></PackageMetadata>"
        "<x>a<i/>b</x><y>text<e/></y></velmoraPackage>",
        "t.xmlt");
    // Duplicate of a childless element keeps its attributes; the document element cannot be.
    ASSERT_TRUE(editor.Duplicate(at("//meta")));
    // The copy is inserted after the original, so the last child of PackageMetadata is the
    // duplicate, with all three attributes.
    EXPECT_EQ(at("//PackageMetadata").last_child().attribute("z").as_string(), std::string("c"));
    EXPECT_FALSE(editor.Duplicate(root()));
    EXPECT_EQ(lastMessage(), "You are not allowed to duplicate the document element.");
    // Duplicating an element that has children asks a question; answering No gives a copy without
    // them, as the next check shows.
    messages.answer(MessageAnswer::No);
    ASSERT_TRUE(editor.Duplicate(at("//x")));
    EXPECT_FALSE(at("//x").next_sibling().first_child());

    // Demote moves a node into its previous sibling, which must be an element; here it is a text
    // node.
    EXPECT_FALSE(editor.Demote(at("//y/e")));  // its previous sibling is text
    EXPECT_EQ(lastMessage(), "No node selected or cannot demote this node.");
    EXPECT_FALSE(editor.Promote(at("//y")));  // beside the document element: refused
    // Promote moves i out of x and places it directly after x.
    ASSERT_TRUE(editor.Promote(at("//x/i")));
    EXPECT_STREQ(at("//x").next_sibling().name(), "i");
    // MoveUp and then MoveDown return y to where it was, so the later checks see the original
    // order.
    ASSERT_TRUE(editor.MoveUp(at("//y")));
    ASSERT_TRUE(editor.MoveDown(at("//y")));
    // The last child has no next sibling to move past.
    EXPECT_FALSE(editor.MoveDown(root().last_child()));

    // Normalize merges adjacent texts with one blank.
    pugi::xml_node n = root().append_child("n");
    n.append_child(pugi::node_pcdata).set_value("a");
    n.append_child(pugi::node_pcdata).set_value("b");
    n.append_child("x");
    n.append_child(pugi::node_pcdata).set_value("c");
    ASSERT_TRUE(editor.Normalize(n));
    // "a" and "b" merge into "a b"; "c" stays separate because the x element sits between them.
    // The second argument true copies the node with its descendants.
    EXPECT_EQ(editor.copyText(n, true), "<n>a b<x/>c</n>");
}

TEST_F(StructureEditorTest, AttributesAndGuid) {
    open(kNative, "t.xmlt");
    const pugi::xml_node meta = at("//meta");
    // The name " z " is trimmed to "z" before the attribute is added.
    dialogs.pairs = {std::pair<std::string, std::string>{" z ", "map"}};
    ASSERT_TRUE(editor.AddAttribute(meta));
    EXPECT_STREQ(meta.attribute("z").value(), "map");
    dialogs.pairs = {std::pair<std::string, std::string>{"zz", "v"}};
    // EditFullAttribute renames z to zz and sets its value in one step.
    ASSERT_TRUE(editor.EditFullAttribute(meta, "z"));
    EXPECT_STREQ(meta.attribute("zz").value(), "v");
    ASSERT_TRUE(editor.RemoveAttribute(meta, "zz"));
    // Setting an attribute to the value it already holds reports no change.
    EXPECT_FALSE(editor.SetAttributeValue(meta, "name", "a"));  // unchanged: not stored
    ASSERT_TRUE(editor.AddGuid(meta));
    const std::string guid = meta.attribute("id").value();
    // 38 characters: 32 hexadecimal digits, 4 dashes and 2 braces.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    // The opening brace and 8 digits take indices 0 to 8, so the first dash is at index 9.
    EXPECT_EQ(guid[9], '-');
    // No lowercase hex digit appears, so the digits are uppercase.
    EXPECT_EQ(guid.find_first_of("abcdef"), std::string::npos);
    // With false, copyText writes only the node itself, so PackageMetadata appears empty although
    // it has children.
    EXPECT_EQ(editor.copyText(at("//PackageMetadata"), false), "<PackageMetadata/>");
}

TEST_F(StructureEditorTest, DtdGuidedInsertionWithTheNativeDtd) {
    open(
        "<velmoraPackage><DocumentEncoding><EncodingMetadata><FileIdentifier>x</FileIdentifier>"
        "</EncodingMetadata><DocumentData/></DocumentEncoding></velmoraPackage>",
        "t.xmlt");
    // The chooser's first row lists the element names the DTD offers at this point; the queued
    // choice answers it.
    dialogs.choices = {"PackageMetadata"};
    ASSERT_TRUE(editor.addElementAsChild(root()));
    EXPECT_EQ(dialogs.chooserRows[0],
              (std::vector<std::string>{"PackageMetadata", "DocumentEncoding"}));
    // The new element comes with the content the DTD requires: PackageMetadata gets one meta
    // child. Copied text uses CRLF and two-space indentation.
    EXPECT_EQ(editor.copyText(root().first_child(), true),
              "<PackageMetadata>\r\n  <meta/>\r\n</PackageMetadata>");

    dialogs.choices = {"PackageMetadata"};
    // A second PackageMetadata is refused because the root's content model allows it once.
    EXPECT_FALSE(editor.addElementAsChild(root()));
    EXPECT_EQ(lastMessage(),
              "Cannot Add Child Element: PackageMetadata\nDTD does not allow this element "
              "to be repeated within velmoraPackage.");

    dialogs.choices = {"DocumentEncoding"};
    ASSERT_TRUE(editor.addElementAsChild(root()));
    // A whole DocumentEncoding skeleton is built from the DTD. Elements that take text get two
    // spaces as a placeholder, and DocumentData stays empty.
    EXPECT_EQ(
        editor.copyText(root().last_child(), true),
        "<DocumentEncoding>\r\n  <DocumentMetadata>\r\n    <meta/>\r\n  </DocumentMetadata>\r\n"
        "  <EncodingMetadata>\r\n    <FileIdentifier>  </FileIdentifier>\r\n"
        "    <FileEncoding>  </FileEncoding>\r\n    <FileRendering>\r\n"
        "      <RenderingText>  </RenderingText>\r\n      <RenderingKeywords>  "
        "</RenderingKeywords>\r\n"
        "    </FileRendering>\r\n  </EncodingMetadata>\r\n  "
        "<DocumentData/>\r\n</DocumentEncoding>");

    dialogs.choices = {"meta"};
    ASSERT_TRUE(editor.addElementAsChild(at("//PackageMetadata")));
    // The new meta gets its required name and content attributes, each holding a single space.
    EXPECT_EQ(editor.copyText(at("//PackageMetadata").last_child(), true),
              "<meta name=\" \" content=\" \"/>");

    // Each refusal names the node, whether it is added as a child (true) or inserted before it
    // (false), and the message expected.
    struct Refusal {
        pugi::xml_node node;
        bool asChild;
        const char* message;
    } refusals[] = {
        {at("//PackageMetadata/meta"), true,
         "Cannot Add Child Element.\nmeta element does not allow child elements in DTD."},
        {at("//DocumentData"), true,
         "Cannot Add Child Element.\nDocumentData element does not allow child elements in DTD."},
        {root(), false, "Cannot Insert Element: \nElement not found in DTD."},
        {at("//FileIdentifier").first_child(), false,
         "Cannot Insert Element.\nFileIdentifier element does not allow child elements in DTD."},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(r.asChild ? editor.addElementAsChild(r.node) : editor.insertElement(r.node));
        EXPECT_EQ(lastMessage(), r.message);
    }
}

TEST_F(StructureEditorTest, DtdGuidedInsertionWithTheVersDtd) {
    open(
        "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent/></vers:SignedObject>"
        "</vers:VERSEncapsulatedObject>",
        "v.xmlt");
    // The first chooser offers the choice group as one row; picking it opens a second chooser over
    // its alternatives.
    dialogs.choices = {"vers:Record | vers:File", "vers:Record"};
    ASSERT_TRUE(editor.addElementAsChild(at("//vers:ObjectContent")));
    EXPECT_EQ(dialogs.chooserRows[1], (std::vector<std::string>{"vers:Record", "vers:File"}));
    // The picked Record gets its required RecordMetadata child.
    EXPECT_TRUE(at("//vers:Record/vers:RecordMetadata"));

    // The vers:Document is appended directly, so the next command builds inside it without a
    // chooser for Document.
    pugi::xml_node document = at("//vers:Record").append_child("vers:Document");
    dialogs.choices = {"vers:Encoding"};
    ASSERT_TRUE(editor.addElementAsChild(document));
    const std::string entry = editor.copyText(document.child("vers:Encoding"), true);
    // In the vers DTD, FileIdentifier holds a vers:Text element, which gets the two-space
    // placeholder.
    EXPECT_NE(entry.find("<vers:FileIdentifier>\r\n      <vers:Text>  </vers:Text>"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("</vers:EncodingMetadata>\r\n  <vers:DocumentData/>"), std::string::npos)
        << entry;
}

TEST_F(StructureEditorTest, ChoicesAndRecursiveModels) {
    // Overwrites the copied vers.dtd before opening, so this document is guided by the small DTD
    // written here.
    dir.write("vers.dtd",
              "<!ELEMENT vers:VERSEncapsulatedObject (m, a?)>\n<!ELEMENT m (#PCDATA | b)*>\n"
              "<!ELEMENT b EMPTY>\n<!ELEMENT a (c)>\n<!ELEMENT c (a | b)>");
    open("<vers:VERSEncapsulatedObject><m/></vers:VERSEncapsulatedObject>", "v.xmlt");
    // The mixed model is offered whole first, then split into alternatives, with #PCDATA listed as
    // one of them.
    dialogs.choices = {"#PCDATA | b", "b"};
    ASSERT_TRUE(editor.addElementAsChild(at("//m")));
    EXPECT_EQ(dialogs.chooserRows[1], (std::vector<std::string>{"#PCDATA", "b"}));
    EXPECT_TRUE(at("//m/b"));

    // a holds c holds (a | b): picking a again stops there instead of expanding forever.
    dialogs.choices = {"a", "a"};
    ASSERT_TRUE(editor.addElementAsChild(root()));
    EXPECT_EQ(editor.copyText(at("/*/a"), true), "<a>\r\n  <c>\r\n    <a/>\r\n  </c>\r\n</a>");
    // The first choice m is answered, then the chooser for its content is cancelled, so the
    // command adds nothing.
    dialogs.choices = {"m", std::nullopt};
    EXPECT_FALSE(editor.addElementAsChild(root()));  // cancelled choice: nothing added
}

TEST_F(StructureEditorTest, MalformedOrRunawayContentModelsEndTheCommand) {
    // x has an unbalanced parenthesis and y lacks a separator after its group; w is valid but
    // contains x.
    std::string dtd =
        "<!ELEMENT vers:VERSEncapsulatedObject (p)>\n<!ELEMENT p (w | x | y | n0 | c0)*>\n"
        "<!ELEMENT w (x)>\n<!ELEMENT x (a, (b, c)>\n<!ELEMENT y ((a,b)z)>\n";
    // n0 to n14 each hold two copies of the next level and n15 is undeclared. Building n0 makes 1
    // + 2 + ... + 2^15 = 65535 elements, above the limit in the message.
    for (int i = 0; i < 15; ++i) {  // each level twice the one above
        dtd += "<!ELEMENT n" + std::to_string(i) + " (n" + std::to_string(i + 1) + ", n" +
               std::to_string(i + 1) + ")>\n";
    }
    // The chain runs c0 to c(kMaxNestingDepth + 9), each holding the next, so building c0 nests
    // deeper than the limit.
    for (int i = 0; i < kMaxNestingDepth + 10; ++i) {  // a chain deeper than the limit
        dtd += "<!ELEMENT c" + std::to_string(i) + " (c" + std::to_string(i + 1) + ")>\n";
    }
    dir.write("vers.dtd", dtd);
    open("<vers:VERSEncapsulatedObject><p/></vers:VERSEncapsulatedObject>", "v.xmlt");
    const std::string choice = "w | x | y | n0 | c0";
    struct Case {
        const char* pick;
        std::string message;
    } cases[] = {
        {"w",
         "Cannot Add Child Element: w\nThe content model of x in the DTD is invalid: (a, "
         "(b, c)"},
        {"x",
         "Cannot Add Child Element: x\nThe content model of x in the DTD is invalid: (a, "
         "(b, c)"},
        {"y",
         "Cannot Add Child Element: y\nThe content model of y in the DTD is invalid: "
         "((a,b)z)"},
        {"n0",
         "Cannot Add Child Element: n0\nThe DTD builds more than 10000 elements below it; "
         "nothing is inserted."},
        {"c0",
         "Cannot Add Child Element: c0\nThe DTD would nest elements more than 1000 levels "
         "deep."},
    };
    for (const Case& c : cases) {
        dialogs.choices = {choice, c.pick};
        EXPECT_FALSE(editor.addElementAsChild(at("//p"))) << c.pick;
        EXPECT_EQ(lastMessage(), c.message);
        // Each failure leaves p without children, so nothing built before the error is left in the
        // tree.
        EXPECT_FALSE(at("//p").first_child()) << c.pick;
    }
}

TEST_F(StructureEditorTest, DialogTextXmlCannotHoldIsRefusedAndShownAgain) {
    open(kNative, "doc.xmlt");
    const pugi::xml_node meta = at("//meta");
    using Pair = std::pair<std::string, std::string>;

    // The first text is refused, and the dialog is shown again holding it; the second text is
    // accepted.
    dialogs.texts = {"a -- b", "a - b"};
    ASSERT_TRUE(editor.InsertComment(meta));
    EXPECT_EQ(messages.shown().back().text, "A comment cannot hold \"--\" or end with \"-\".");
    // shownTexts records the starting text of each dialog: empty the first time, then the refused
    // text.
    EXPECT_EQ(dialogs.shownTexts, (std::vector<std::string>{"", "a -- b"}));
    EXPECT_STREQ(meta.previous_sibling().value(), "a - b");

    dialogs.shownTexts.clear();
    // After the refused text the queue is empty, so the dialog shown again gets no input and the
    // command fails.
    dialogs.texts = {"x]]>y"};  // then Cancel
    EXPECT_FALSE(editor.AddCDataAsChild(at("//PackageMetadata")));
    EXPECT_EQ(lastMessage(), "A CDATA section cannot hold \"]]>\".");
    EXPECT_EQ(dialogs.shownTexts, (std::vector<std::string>{"", "x]]>y"}));
    EXPECT_FALSE(at("//PackageMetadata").last_child().type() == pugi::node_cdata);

    // Refused in order: a target with a space, the reserved target xml, and data holding "?>"; the
    // fourth pair is accepted.
    dialogs.pairs = {Pair{"my pi", "d"}, Pair{"xml", "d"}, Pair{"pi", "a ?> b"}, Pair{"pi", "d"}};
    ASSERT_TRUE(editor.InsertProcessingInstruction(meta));
    // Each refused pair is shown again as the next dialog's starting values.
    EXPECT_EQ(dialogs.shownPairs,
              (std::vector<Pair>{{"", ""}, {"my pi", "d"}, {"xml", "d"}, {"pi", "a ?> b"}}));
    EXPECT_STREQ(meta.previous_sibling().name(), "pi");

    // The target is trimmed before it is compared.
    dialogs.pairs = {Pair{" vmcompression", "protected=\"No\""}};
    EXPECT_FALSE(editor.InsertProcessingInstruction(meta));
    EXPECT_EQ(lastMessage(), "The vmcompression processing instruction cannot be added.");
    dialogs.pairs = {Pair{"vmfixity", "sha256=\"0\""}};
    EXPECT_FALSE(editor.InsertProcessingInstruction(meta));
    EXPECT_EQ(lastMessage(), "The vmfixity processing instruction cannot be added.");

    dialogs.shownPairs.clear();
    // A name with a space is refused; the retry is trimmed to "my-attr" and accepted.
    dialogs.pairs = {Pair{"my attr", "v"}, Pair{" my-attr ", "v"}};
    ASSERT_TRUE(editor.AddAttribute(meta));
    EXPECT_EQ(dialogs.shownPairs, (std::vector<Pair>{{"", ""}, {"my attr", "v"}}));
    EXPECT_STREQ(meta.attribute("my-attr").value(), "v");

    // Renaming onto another attribute's name would write it twice.
    dialogs.pairs = {Pair{"content", "x"}};
    EXPECT_FALSE(editor.EditFullAttribute(meta, "name"));
    EXPECT_EQ(lastMessage(), "The element already has an attribute named \"content\".");
    EXPECT_STREQ(meta.attribute("name").value(), "a");

    dialogs.texts = {"ends-"};
    // Two siblings back from meta is the comment inserted earlier, since the pi instruction now
    // sits between it and meta. The refused edit and the empty queue leave its text unchanged.
    EXPECT_FALSE(editor.EditNodeContent(meta.previous_sibling().previous_sibling()));
    EXPECT_STREQ(meta.previous_sibling().previous_sibling().value(), "a - b");

    dialogs.texts = {std::string("bell\x07")};
    EXPECT_FALSE(editor.AddTextAsChild(at("//FileIdentifier")));
    EXPECT_EQ(lastMessage(), "The text holds a control character, which a document cannot hold.");
    // whyUnreadable returns an empty string when the serialized text reads back, so the refused
    // text left no control character in the model.
    EXPECT_EQ(whyUnreadable(session.model.serialize()), "");
}

TEST_F(StructureEditorTest, PromoteAndDemoteLeaveTheFileMachineryInPlace) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "</velmoraPackage>");
    // Adding one file builds a DocumentEncoding entry with its FileIdentifier, EncodingMetadata
    // and DocumentData.
    dialogs.files = {std::vector<fs::path>{dir.write("in/a.txt", "1")}};
    ASSERT_TRUE(editor.addFiles());
    for (const char* path : {"//DocumentData", "//FileIdentifier", "//EncodingMetadata"}) {
        EXPECT_FALSE(editor.Promote(at(path))) << path;
        EXPECT_EQ(lastMessage(), kProtectedNode);
    }
    // Demote would move the entry into its previous sibling, PackageMetadata.
    EXPECT_FALSE(editor.Demote(at("//DocumentEncoding")));  // into PackageMetadata
    EXPECT_EQ(lastMessage(), kProtectedNode);
    EXPECT_STREQ(at("//DocumentData").parent().name(), "DocumentEncoding");
    // DeleteNode returns an empty optional when it refuses.
    EXPECT_FALSE(editor.DeleteNode(at("//DocumentData")).has_value());

    // Nothing goes into a data element either, even where no file is listed.
    open(
        "<velmoraPackage><DocumentEncoding><DocumentData/><x/></DocumentEncoding>"
        "</velmoraPackage>",
        "t.xmlt");
    // x's previous sibling is DocumentData, so demoting x would put it inside a data element.
    EXPECT_FALSE(editor.Demote(at("//x")));
    EXPECT_EQ(lastMessage(), kProtectedNode);
    // Promote moves x out of DocumentEncoding to sit under the document element.
    ASSERT_TRUE(editor.Promote(at("//x")));  // ordinary nodes still move

    // Demote stops at the nesting limit.
    std::string deep = "<velmoraPackage>";
    // The root is level 1 and kMaxNestingDepth - 2 e elements fill levels 2 to kMaxNestingDepth -
    // 1, so a and b sit at the limit and demoting b into a would exceed it.
    for (int i = 2; i < kMaxNestingDepth; ++i) {
        deep += "<e>";
    }
    deep += "<a/><b/>";
    for (int i = 2; i < kMaxNestingDepth; ++i) {
        deep += "</e>";
    }
    session.noteUndoPosition(true);  // nothing to ask before the next open
    open(deep + "</velmoraPackage>", "deep.xmlt");
    EXPECT_FALSE(editor.Demote(at("//b")));
    EXPECT_EQ(lastMessage(), "Elements cannot nest more than 1000 levels deep.");
}

TEST_F(StructureEditorTest, AddingAndRemovingFiles) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" "
        "content=\"b\"/></PackageMetadata></velmoraPackage>");
    // The .xmlp name opens the text as a package, which can take files.
    ASSERT_TRUE(session.packageFile());
    const fs::path one = dir.write("in/One.txt", "1");
    const fs::path two = dir.write("in/two.txt", "2");
    // The third path differs from the first only in letter case and is logged as a duplicate, so
    // included paths compare without regard to case.
    dialogs.files = {std::vector<fs::path>{one, two, fs::path(engine::toLower(one.string()))}};
    ASSERT_TRUE(editor.addFiles());
    EXPECT_EQ(session.included.size(), 2u);
    EXPECT_EQ(log.lines().back(), "File already exists in package definition.");
    EXPECT_EQ(editor.fileRows(), (std::vector<std::string>{one.string(), two.string()}));
    // The entry's FileIdentifier holds the path as chosen.
    EXPECT_STREQ(at("//DocumentEncoding/EncodingMetadata/FileIdentifier").first_child().value(),
                 one.c_str());

    // An included file's entry is not duplicated: the copy would carry its file unlisted.
    EXPECT_FALSE(editor.Duplicate(at("//DocumentEncoding")));
    EXPECT_EQ(lastMessage(), kProtectedNode);

    // The machinery of a listed file is protected, its deeper metadata and others are not.
    EXPECT_FALSE(editor.CanRemoveNode(at("//DocumentEncoding")));
    EXPECT_FALSE(editor.CanRemoveNode(at("//FileIdentifier")));
    EXPECT_FALSE(editor.CanRemoveNode(at("//FileIdentifier").first_child()));
    EXPECT_FALSE(editor.CanRemoveNode(at("//EncodingMetadata")));
    // PackageMetadata holds no file machinery and can be removed.
    EXPECT_TRUE(editor.CanRemoveNode(at("//PackageMetadata")));
    EXPECT_FALSE(editor.DeleteNode(at("//DocumentData")).has_value());
    EXPECT_EQ(lastMessage(),
              "You are not allowed to remove this node.\nThere is a file referenced with "
              "it that needs to be removed using remove file.");
    EXPECT_FALSE(editor.DeleteNode(root()).has_value());
    // On success DeleteNode returns the node to select next, here the removed node's next sibling.
    const auto next = editor.DeleteNode(at("//PackageMetadata"));
    ASSERT_TRUE(next.has_value());
    EXPECT_STREQ(next->name(), "DocumentEncoding");

    // The Yes answers the confirmation that removeFile asks before taking the file and its entry
    // out.
    messages.answer(MessageAnswer::Yes);
    ASSERT_TRUE(editor.removeFile(0));
    EXPECT_EQ(session.included.size(), 1u);
    EXPECT_EQ(editor.fileRows(), std::vector<std::string>{two.string()});
    // One DocumentEncoding is left, for the second file.
    EXPECT_EQ(std::distance(root().children("DocumentEncoding").begin(),
                            root().children("DocumentEncoding").end()),
              1);

    // A template, or no package flag, takes no files.
    session.treatAsTemplate();
    EXPECT_FALSE(editor.addFiles());
    EXPECT_EQ(lastMessage(), "This is a template file.\nFiles cannot be added.");
}

TEST_F(StructureEditorTest, AddingFilesStartsTheLogAfresh) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" "
        "content=\"b\"/></PackageMetadata></velmoraPackage>");
    // A line already in the log lets the test see whether addFiles clears it.
    log.add("Package built.");
    // No file list is queued, so the file dialog is cancelled.
    EXPECT_FALSE(editor.addFiles());  // cancelled: the log stays
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Package built."});

    const fs::path file = dir.write("in/a.txt", "a");
    dialogs.files = {std::vector<fs::path>{file}};
    ASSERT_TRUE(editor.addFiles());
    // With files chosen, the log is cleared before the new lines: a count, one line per file, then
    // the build step.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Adding 1 files to package definition.",
                                        "Adding " + file.string() + " to package definition.",
                                        "Building Elements"}));
}

TEST_F(StructureEditorTest, FileReferencePlaces) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier/></EncodingMetadata></"
        "DocumentEncoding>"
        "</velmoraPackage>");
    const fs::path file = dir.write("in/r.pdf", "r");
    dialogs.files = {std::vector<fs::path>{file}};
    // On FileIdentifier, AddTextAsChild shows a file dialog and writes the chosen path as the
    // identifier's text, listing the file as included.
    ASSERT_TRUE(editor.AddTextAsChild(at("//FileIdentifier")));
    EXPECT_STREQ(at("//FileIdentifier").child_value(), file.c_str());
    EXPECT_EQ(session.included.size(), 1u);
    EXPECT_FALSE(session.modified());  // adding a file reference leaves the flag as it was
    // Once the identifier holds a file reference, its text is protected and no more text goes in.
    EXPECT_FALSE(editor.AddTextAsChild(at("//FileIdentifier")));
    EXPECT_EQ(lastMessage(), kProtectedNode);
    EXPECT_FALSE(editor.AddTextAsChild(at("//EncodingMetadata")));
    EXPECT_EQ(lastMessage(), "DTD does not allow text below this node.");
}

// The XML declaration must stay the first node of the text, or the document could not be
// read again.
TEST_F(StructureEditorTest, TheXmlDeclarationStaysFirst) {
    open("<?xml version=\"1.0\"?><velmoraPackage><PackageMetadata/></velmoraPackage>");
    const pugi::xml_node declaration = session.model.dom().first_child();
    ASSERT_EQ(declaration.type(), pugi::node_declaration);
    // Moving the document element up would place it above the declaration.
    EXPECT_FALSE(editor.canMoveUp(root()));
    EXPECT_FALSE(editor.MoveUp(root()));
    EXPECT_FALSE(editor.canMoveDown(declaration));
    EXPECT_FALSE(editor.MoveDown(declaration));
    dialogs.texts = {"c"};
    // A comment inserted before the declaration would make it no longer the first node.
    EXPECT_FALSE(editor.InsertComment(declaration));
    EXPECT_FALSE(editor.Duplicate(declaration));
    // None of the refused commands moved anything ahead of the declaration.
    EXPECT_EQ(session.model.dom().first_child(), declaration);
    EXPECT_FALSE(session.modified());
    EXPECT_EQ(whyUnreadable(session.model.serialize()), "");
}

// Opening a node as the tree's double-click does.
TEST_F(StructureEditorTest, EditingANodeFromTheTree) {
    open(
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier/><FileEncoding/></EncodingMetadata>"
        "<DocumentData/></DocumentEncoding></velmoraPackage>");
    // An empty text-only element gets a text to type; a cancelled dialog leaves it empty.
    dialogs.texts = {"zip"};
    // editNode on an empty text-only element adds a text child holding the typed text.
    ASSERT_TRUE(editor.editNode(at("//FileEncoding")));
    EXPECT_STREQ(at("//FileEncoding").child_value(), "zip");
    EXPECT_TRUE(session.modified());
    // Opening the text again edits it.
    dialogs.texts = {"gzip"};
    // editNode on the text node edits its value in place instead of adding another.
    ASSERT_TRUE(editor.editNode(at("//FileEncoding").first_child()));
    EXPECT_STREQ(at("//FileEncoding").child_value(), "gzip");
    // Data elements and elements that hold more than text are left alone.
    EXPECT_FALSE(editor.editNode(at("//DocumentData")));
    EXPECT_FALSE(editor.editNode(at("//EncodingMetadata")));
    // Neither refused call showed a text dialog: the one queued text above was used and none was
    // asked for after it.
    EXPECT_TRUE(dialogs.texts.empty());

    // The identifier gets its file; a file already included is refused.
    const fs::path file = dir.write("in/r.pdf", "r");
    // Marks the current state as saved, so the modified check below reflects only the file pick.
    session.noteUndoPosition(true);
    dialogs.files = {std::vector<fs::path>{file}};
    ASSERT_TRUE(editor.editNode(at("//FileIdentifier")));
    EXPECT_STREQ(at("//FileIdentifier").child_value(), file.c_str());
    EXPECT_TRUE(session.included.IsFileIncluded(file.string()));
    // Taking a file for the identifier lists it without setting the modified flag.
    EXPECT_FALSE(session.modified());
    // Two files are queued, the second one already included; removing the identifier's text first
    // makes it empty again so the file dialog is shown.
    dialogs.files = {std::vector<fs::path>{dir.write("in/two.pdf", "2"), file}};
    at("//FileIdentifier").remove_children();
    EXPECT_FALSE(editor.editNode(at("//FileIdentifier")));
    EXPECT_EQ(lastMessage(), "You can only select a single file here.");
}

TEST_F(StructureEditorTest, EditingAVeoIdentifierFromTheTreeNamesTheFileWhenTaken) {
    open(
        "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:v\"><vers:SignedObject><vers:ObjectContent>"
        "<vers:Record><vers:Document><vers:Encoding><vers:EncodingMetadata><vers:FileIdentifier>"
        "<vers:Text/></vers:FileIdentifier></vers:EncodingMetadata><vers:DocumentData/>"
        "</vers:Encoding></vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject>"
        "</vers:VERSEncapsulatedObject>");
    const fs::path file = dir.write("in/v.pdf", "v");
    // Registers the file as included beforehand, so picking it for the identifier's vers:Text is
    // refused by name.
    session.included.add(file.string(), {});
    dialogs.files = {std::vector<fs::path>{file}};
    EXPECT_FALSE(editor.editNode(at("//vers:Text")));
    EXPECT_EQ(lastMessage(),
              "The selected file:" + file.string() + "\nhas already been added to this package.");
}

TEST_F(StructureEditorTest, RemovingFilesOfAnOpenedPackage) {
    // A built package of three files: removing rows 1 and 3 deletes their data files.
    std::string text =
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>";
    // Each entry already has DocumentData, so opening treats the package as built and lists all
    // three files.
    for (const char* name : {"a", "b", "c"}) {
        text += std::string("<DocumentEncoding><EncodingMetadata><FileIdentifier>C:\\in\\") + name +
                "</FileIdentifier></EncodingMetadata><DocumentData>QUJD\r\n</DocumentData></"
                "DocumentEncoding>";
    }
    open(text + "</velmoraPackage>");
    ASSERT_EQ(session.included.size(), 3u);
    EXPECT_EQ(editor.fileRows()[0], "C:\\in\\a");
    // embedded.data holds the paths of the data files written out for the entries; the first and
    // third are kept to check their removal.
    const std::string first = session.embedded.data.at(0).value;
    const std::string third = session.embedded.data.at(2).value;

    // "None selected" and No to the question show the dialog again, with the user's checks.
    dialogs.removals = {std::vector<std::size_t>{}, std::vector<std::size_t>{0, 2},
                        std::vector<std::size_t>{0, 2}};
    messages.answer(MessageAnswer::Ok);
    messages.answer(MessageAnswer::No);
    messages.answer(MessageAnswer::Yes);
    ASSERT_TRUE(editor.removeFiles());
    // Two questions follow the notice, so it is the third message from the end.
    EXPECT_EQ(messages.shown()[messages.shown().size() - 3].text,
              "You have not selected any files to remove.");
    // removalChecks records the checks each dialog opened with: none twice, then the rows checked
    // before the No.
    EXPECT_EQ(dialogs.removalChecks, (std::vector<std::vector<std::size_t>>{{}, {}, {0, 2}}));
    EXPECT_EQ(editor.fileRows(), std::vector<std::string>{"C:\\in\\b"});
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(third));
    // Only the second file's data name is left.
    EXPECT_EQ(session.embedded.names.size(), 1u);
    EXPECT_STREQ(session.included.at(0)
                     .entry.child("EncodingMetadata")
                     .child("FileIdentifier")
                     .first_child()
                     .value(),
                 "C:\\in\\b");
}

TEST_F(StructureEditorTest, VeoFilesBuildTheirPathOnce) {
    openAsNewVeoPackage(
        "<vers:VERSEncapsulatedObject><vers:VEOFormatDescription><vers:Text/></"
        "vers:VEOFormatDescription>"
        "<vers:Version>1.2</vers:Version></vers:VERSEncapsulatedObject>",
        "n.xmlt");
    dialogs.files = {std::vector<fs::path>{dir.write("a.pdf", "a")},
                     std::vector<fs::path>{dir.write("b.pdf", "b")}};
    // The first addFiles builds the SignedObject and Document path; the second reuses it and adds
    // only a second Encoding.
    ASSERT_TRUE(editor.addFiles());
    ASSERT_TRUE(editor.addFiles());
    EXPECT_EQ(root().select_nodes("//vers:SignedObject").size(), 1u);
    EXPECT_EQ(root().select_nodes("//vers:Document").size(), 1u);
    EXPECT_EQ(root().select_nodes("//vers:Document/vers:Encoding").size(), 2u);
    // The first 60 characters of the built EncodingMetadata start with FileEncoding, which holds a
    // vers:Text child.
    EXPECT_EQ(editor.copyText(at("//vers:Encoding/vers:EncodingMetadata"), true).substr(0, 60),
              "<vers:EncodingMetadata>\r\n  <vers:FileEncoding>\r\n    <vers:Te");

    // Marks the state saved so the next open does not stop to ask about the changes.
    session.noteUndoPosition(true);
    openAsNewVeoPackage(
        "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:File/>"
        "</vers:ObjectContent></vers:SignedObject></vers:VERSEncapsulatedObject>",
        "f.xmlt");
    dialogs.files = {std::vector<fs::path>{dir.path() / "a.pdf"}};
    // A template already holding vers:File refuses files, even a path that exists.
    EXPECT_FALSE(editor.addFiles());
    EXPECT_EQ(lastMessage(),
              "This VERS Encapsulated Object does not allow the addition of files, it has "
              "the <vers:File> element.");
}

}  // namespace
}  // namespace vel::editor
