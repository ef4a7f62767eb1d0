/*
 * Drives DocumentSession, the editor's open, save and close controller, against real files in a
 * temporary folder, with scripted message-box answers and file-dialog answers in place of the
 * user. Each test first writes or builds a file: a native package, a VERS object, a template or a
 * first-generation package. It then calls OpenDocumentFile, save, saveAs, WriteDocument,
 * closeQuery or a related method and checks the state, caption, included-file references, shown
 * message texts and bytes on disk. RecordingViews records what the session reports to its views.
 * Answers are set through messages.answer and files.answers before the call that asks for them.
 */
#include "editor/document_session.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/batch_package.h"
#include "engine/file_io.h"
#include "engine/text_util.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "support/unicode_forms.h"

namespace fs = std::filesystem;

namespace vel::editor {
namespace {

using platform::MessageAnswer;

// Test double for the session's views: keeps the last conversion log and parse error, and marks
// each model rebuild in notices so tests can count rebuilds.
class RecordingViews : public DocumentViews {
  public:
    // Replaces rather than appends, so only the most recent conversion's lines are kept;
    // FirstGenerationPackages reads the last of them.
    void showConversionLog(const std::vector<std::string>& lines) override {
        conversionLog = lines;
    }
    void showParseError(const ParseErrorInfo& error) override { parseError = error; }
    void modelAboutToBeRebuilt() override { notices += "<"; }
    void modelRebuilt() override { notices += ">"; }
    std::string notices;  // one "<>" pair per rebuild, in order
    std::vector<std::string> conversionLog;
    std::optional<ParseErrorInfo> parseError;
};

// Shared fixture: one temporary folder, settings, scripted messages and dialogs, recording views
// and a session wired to all of them.
class DocumentSessionTest : public ::testing::Test {
  protected:
    // The body runs after every member, the session included, is constructed, so the DTD and build
    // path are in place before any test body calls the session. VERS opens need vers.dtd beside
    // the documents, as VeoKinds shows by deleting it.
    DocumentSessionTest() {
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers.dtd", dir / "vers.dtd");
        settings.buildPath = (dir / "xmlexport").string();
    }

    // Messages accumulate over a whole test, so callers index from the end or slice from a count
    // they recorded earlier.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : messages.shown()) {
            texts.push_back(shown.text);
        }
        return texts;
    }
    // A built native package of one file, as the batch build writes it.
    fs::path builtPackage(const std::string& name, const std::string& bytes) {
        // The source goes under in/, so the carried file's reference ends with that folder, e.g.
        // "report.doc|<dir>/in/".
        const fs::path source = dir.write("in/" + name, bytes);
        engine::NullLog log;
        engine::BatchPackageRequest request;
        request.source = source;
        request.outputFolder = dir / "out";
        request.tempFolder = dir / "~tmp";
        request.metadataLines = {"<meta name=\"title\" content=\"T\"/>"};
        fs::create_directories(request.outputFolder);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a helper that
        // returns a value; a failed build is reported and the test goes on.
        EXPECT_TRUE(engine::BuildBatchPackage(request, log).built);
        // The build names its output after the source plus ".xmlp", e.g. report.doc gives
        // report.doc.xmlp.
        return dir / "out" / (name + ".xmlp");
    }

    test::TempDir dir;
    platform::VelpackSettings settings;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    RecordingViews views;
    // Declared last so that it is constructed after the folder, settings, messages, dialogs and
    // views it is given.
    DocumentSession session{dir.path(), settings, messages, files, views};
};

// A freshly built package opens as a package rather than a template, titles the window with its
// path and lists its single carried file.
TEST_F(DocumentSessionTest, OpensABuiltPackageAndTiesItsFiles) {
    const fs::path package = builtPackage("report.doc", "hello");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_EQ(session.state(), DocumentState::OpenedPackage);
    EXPECT_TRUE(session.packageFile());
    EXPECT_FALSE(session.templateFlag());
    EXPECT_EQ(session.caption(), "Velmora - " + package.string());
    ASSERT_EQ(session.included.size(), 1u);
    // A reference is the file name, a bar, then the folder with its trailing separator.
    EXPECT_EQ(session.included.at(0).reference, "report.doc|" + (dir / "in").string() + "/");
    EXPECT_STREQ(session.included.at(0).entry.name(), "DocumentEncoding");
    // Opening unpacks into the build's temp folder; ~WRTMP must exist there afterwards.
    EXPECT_TRUE(fs::exists(dir / "~tmp" / "~WRTMP"));

    // Opening again deletes the previous package's data files first.
    ASSERT_TRUE(session.OpenDocumentFile(package));
    ASSERT_TRUE(session.OpenDocumentFile(package));
    // This local counter shadows the fixture's files member inside this test. After three opens of
    // the same package exactly one entry remains, so nothing piles up per open.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "~tmp")) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// A backslash identifier is split at its last backslash whatever the host, and a package extension
// in capitals still counts as a package.
TEST_F(DocumentSessionTest, WindowsIdentifiersAndTemplates) {
    const std::string block = engine::encodeBlock("x");
    const fs::path package = dir.write(
        "p.XMLP",
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier>C:\\docs\\a.doc</FileIdentifier>"
        "</EncodingMetadata><DocumentData>" +
            block +
            "</DocumentData></DocumentEncoding>"
            "</velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_FALSE(session.templateFlag());  // ".XMLP" is a package extension too
    // "C:\docs\a.doc" becomes name "a.doc" and folder "C:\docs\", keeping the trailing backslash.
    EXPECT_EQ(session.included.at(0).reference, "a.doc|C:\\docs\\");

    // A .xmlt file opens as a template; an entry-free package with only empty metadata is enough.
    const fs::path templ =
        dir.write("t.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    EXPECT_TRUE(session.templateFlag());
    EXPECT_EQ(session.state(), DocumentState::OpenedTemplate);
    // An empty PackageMetadata keeps its end tag (its model is (meta+)).
    EXPECT_EQ(session.model.serialize(),
              "<velmoraPackage>\r\n  <PackageMetadata></PackageMetadata>\r\n</velmoraPackage>");
}

// A VERS object that carries no document data opens as a plain VERS file, not a package. It
// becomes savable only after an edit is noted.
TEST_F(DocumentSessionTest, VeoKinds) {
    const fs::path file =
        dir.write("f.xmlp",
                  "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:File>"
                  "<vers:FileMetadata/></vers:File></vers:ObjectContent></vers:SignedObject>"
                  "</vers:VERSEncapsulatedObject>");
    ASSERT_TRUE(session.OpenDocumentFile(file));
    EXPECT_EQ(session.state(), DocumentState::OpenedVersFile);
    EXPECT_FALSE(session.packageFile());
    EXPECT_EQ(session.saveAsCaption(), "Save &As...");
    EXPECT_FALSE(session.canSave());
    session.noteEdited();
    EXPECT_TRUE(session.canSave());  // a VERS file is saved directly
    EXPECT_TRUE(session.vers());
    EXPECT_EQ(session.dtd.RootElementName(), "vers:VERSEncapsulatedObject");

    // Without the local DTD a new session refuses the same file. Two messages appear in order, and
    // the caption stays bare.
    fs::remove(dir / "vers.dtd");
    // The fresh session shares the fixture's messages, dialogs and views, so its messages are
    // sliced out using the count taken just before.
    DocumentSession fresh(dir.path(), settings, messages, files, views);
    const std::size_t before = messages.shown().size();
    EXPECT_FALSE(fresh.OpenDocumentFile(file));
    const std::vector<std::string> texts = shownTexts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()),
              (std::vector<std::string>{"Local DTD file cannot be loaded. File " +
                                            (dir / "vers.dtd").string() + " does not exist.",
                                        "Unable to open the specified document."}));
    EXPECT_EQ(fresh.caption(), "Velmora");
}

// A first-generation package prompts a conversion question. No gives a plain failure and Cancel
// gives "Operation cancelled."; neither changes the file on disk. Yes converts it and opens the
// result.
TEST_F(DocumentSessionTest, FirstGenerationPackages) {
    const std::string old =
        "<QuillBinder><meta><t>x</t></meta><!-- WRENFDEMBEDFILEabcWRENFDEMBEDFILE "
        "--></QuillBinder>";
    const fs::path package = dir.write("old.xmlp", old);
    messages.answer(MessageAnswer::No);
    EXPECT_FALSE(session.OpenDocumentFile(package));
    EXPECT_EQ(shownTexts().back(), "Unable to open the specified document.");
    messages.answer(MessageAnswer::Cancel);
    EXPECT_FALSE(session.OpenDocumentFile(package));
    EXPECT_EQ(shownTexts().back(), "Operation cancelled.");
    EXPECT_EQ(test::readFile(package), old);

    messages.answer(MessageAnswer::Yes);
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_EQ(views.conversionLog.back(), "Continuing with open.");
    EXPECT_EQ(session.state(), DocumentState::OpenedPackage);
    // The converted entry's reference is "old|", a name with an empty folder part.
    EXPECT_EQ(session.included.at(0).reference, "old|");
}

// A conversion stopped after the new package took the original's place leaves its backup
// behind; opening the package says where it is, unless backups are kept on purpose.
TEST_F(DocumentSessionTest, OpeningNamesALeftoverConversionBackup) {
    const fs::path package = builtPackage("r.txt", "data");
    // The backup's name is the package's name plus ".bak" in the same folder.
    const fs::path backup = dir.write("out/r.txt.xmlp.bak", "old");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"A backup from an earlier conversion is "
                                                     "still at: " +
                                                     backup.string() + "."});
    // With removeConversionBackup off, reopening adds no message, so the total stays at the one
    // from the first open.
    settings.removeConversionBackup = false;
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_EQ(shownTexts().size(), 1u);
}

// The sniffer reads every Unicode form the loader reads: the root it reports is the root the
// loader parses, and a package in any of these forms opens as it does in UTF-8.
TEST_F(DocumentSessionTest, UnicodeFormsOpenAsTheirText) {
    const std::string block = engine::encodeBlock("hello");
    const std::string veo =
        "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:x\"><vers:SignedObject><vers:ObjectContent>"
        "<vers:Record><vers:Document><vers:Encoding><vers:EncodingMetadata><vers:FileIdentifier>"
        "<vers:Text>/in/b.txt</vers:Text></vers:FileIdentifier></vers:EncodingMetadata>"
        "<vers:DocumentData>" +
        block +
        "</vers:DocumentData></vers:Encoding></vers:Document></vers:Record></vers:ObjectContent>"
        "</vers:SignedObject></vers:VERSEncapsulatedObject>";
    // Each case lists a document, the root it must open with, and the reference of the file it
    // carries.
    struct Case {
        const char* name;
        std::string text;
        const char* root;
        std::string reference;  // of the one carried file, or empty
    } cases[] = {
        {"built native package", test::readFile(builtPackage("caf\xC3\xA9.txt", "hello")),
         "velmoraPackage", "caf\xC3\xA9.txt|" + (dir / "in").string() + "/"},
        {"built VEO", veo, "vers:VERSEncapsulatedObject", "b.txt|/in/"},
        {"native definition",
         "<velmoraPackage><PackageMetadata><meta name=\"t\" content=\"\xE2\x82\xAC\"/>"
         "</PackageMetadata></velmoraPackage>",
         "velmoraPackage", ""},
    };
    using test::Form;
    // Five encodings, with and without byte-order marks; plain UTF-8 is covered by every other
    // test.
    const Form forms[] = {Form::Utf8Bom, Form::Utf16LeBom, Form::Utf16BeBom, Form::Utf16Le,
                          Form::Utf16Be};
    // Root texts for the sniffer check: a built package, a VEO, a lower-case first-generation
    // root, and a root name with non-ASCII characters after an XML declaration and a comment.
    const std::string roots[] = {
        cases[0].text, veo, "<quillbinder><meta>x</meta></quillbinder>",
        "<?xml version=\"1.0\"?>\r\n<!-- x -->\r\n<r\xC3\xA9\xF0\x9F\x93\x81 a=\"1\"/>"};
    // Each text is written in each form, loaded by XmlDocument, and the sniffer's reported root
    // must equal the loader's root element name.
    for (const std::string& text : roots) {
        for (Form form : forms) {
            const fs::path path = dir.write("root.xml", test::encoded(text, form));
            XmlDocument loaded;
            loaded.loadText(test::readFile(path));
            EXPECT_EQ(engine::SniffPackageFile(path).rootName, loaded.documentElement().name())
                << text.substr(0, 40) << " in form " << static_cast<int>(form);
        }
    }
    // Every case must open as OpenedPackage in every form, including the native definition that
    // carries no file.
    for (const Case& c : cases) {
        for (Form form : forms) {
            const std::string where =
                c.name + std::string(" in form ") + std::to_string(static_cast<int>(form));
            // The same path is overwritten for each case and form, so each open replaces the
            // previous document.
            const fs::path path = dir.write("unicode.xmlp", test::encoded(c.text, form));
            ASSERT_TRUE(session.OpenDocumentFile(path)) << where;
            EXPECT_STREQ(session.model.documentElement().name(), c.root) << where;
            EXPECT_EQ(session.state(), DocumentState::OpenedPackage) << where;
            // One included entry when a reference is expected and none otherwise.
            ASSERT_EQ(session.included.size(), c.reference.empty() ? 0u : 1u) << where;
            if (!c.reference.empty()) {
                EXPECT_EQ(session.included.at(0).reference, c.reference) << where;
                // The data key is derived from the entry's last child. The extracted data file
                // must hold the encoded block exactly as it appeared in the package.
                const std::string key = includeKey(session.included.at(0).entry.last_child());
                EXPECT_EQ(test::readFile(*session.embedded.data.find(key)), block) << where;
            }
        }
    }
}

// An unsupported root gives the root-mismatch message naming the file, then the generic failure.
TEST_F(DocumentSessionTest, UnsupportedRootAndParseErrors) {
    const fs::path other = dir.write("o.xmlp", "<html><body/></html>");
    EXPECT_FALSE(session.OpenDocumentFile(other));
    EXPECT_EQ(shownTexts()[0], "The Root element : <html> of the document instance in " +
                                   other.string() +
                                   " does not match that of a currently supported document "
                                   "type.\nThe document cannot be loaded.");
    EXPECT_EQ(shownTexts()[1], "Unable to open the specified document.");

    const fs::path broken =
        dir.write("b.xmlt", "<velmoraPackage>\n<PackageMetadata>\n</velmoraPackage>");
    // Yes asks for the parse error to be shown, which is what fills views.parseError.
    messages.answer(MessageAnswer::Yes);
    EXPECT_FALSE(session.OpenDocumentFile(broken));
    ASSERT_TRUE(views.parseError.has_value());
    EXPECT_EQ(views.parseError->line, 3);
    // The error carries the whole source text, and the failed open leaves no model.
    EXPECT_EQ(views.parseError->text, "<velmoraPackage>\n<PackageMetadata>\n</velmoraPackage>");
    EXPECT_TRUE(session.model.empty());
}

TEST_F(DocumentSessionTest, SavingATemplateStripsItsEntries) {
    // Upper-case letters in the name: the save must write this very file.
    const fs::path templ = dir.write(
        "Two.xmlt",
        "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
        "<DocumentEncoding><EncodingMetadata><FileIdentifier>x</FileIdentifier></EncodingMetadata>"
        "<DocumentData/></DocumentEncoding><DocumentEncoding><EncodingMetadata><FileIdentifier>y"
        "</FileIdentifier></EncodingMetadata><DocumentData/></DocumentEncoding></velmoraPackage>");
    // The capitalised name checks that the save targets this exact path. The written file must
    // lose both DocumentEncoding entries while the session stays an unmodified template.
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    // Without a noted edit there would be nothing for save to write.
    session.noteEdited();
    ASSERT_TRUE(session.save());
    const std::string written = test::readFile(templ);
    EXPECT_EQ(written.find("DocumentEncoding"), std::string::npos) << written;
    EXPECT_FALSE(session.modified());
    EXPECT_EQ(session.state(), DocumentState::OpenedTemplate);
}

TEST_F(DocumentSessionTest, TemplatesLeaveEntriesOutOfACopyOfTheModel) {
    // A comment that names the entry tag must neither start a cut nor be cut.
    struct Kind {
        const char* name;
        std::string text;
        const char* entry;
    } kinds[] = {
        {"n.xmlp",
         "<velmoraPackage><PackageMetadata><!-- add a <DocumentEncoding> per file -->"
         "<meta name=\"a\" content=\"b\"/><meta name=\"c\" content=\"d\"/></PackageMetadata>"
         "<DocumentEncoding><EncodingMetadata><FileIdentifier>/x</FileIdentifier>"
         "</EncodingMetadata><DocumentData/></DocumentEncoding><!-- end --></velmoraPackage>",
         "DocumentEncoding"},
        {"v.xmlp",
         "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:Record>"
         "<!-- one <vers:Encoding> each --><vers:Document><vers:Encoding><vers:DocumentData/>"
         "</vers:Encoding><vers:Encoding/></vers:Document></vers:Record></vers:ObjectContent>"
         "</vers:SignedObject></vers:VERSEncapsulatedObject>",
         "vers:Encoding"},
    };
    // For each kind: open it, switch to template mode, write a copy, and confirm the in-memory
    // model is unchanged.
    for (const Kind& kind : kinds) {
        ASSERT_TRUE(session.OpenDocumentFile(dir.write(kind.name, kind.text)));
        const std::string before = session.model.serialize();
        session.treatAsTemplate();
        ASSERT_TRUE(session.WriteDocument(dir / "t.xmlt"));
        EXPECT_EQ(session.model.serialize(), before) << "the open document keeps its entries";

        XmlDocument written;
        ASSERT_NO_THROW(written.loadFile(dir / "t.xmlt"));
        std::size_t entries = 0;
        std::size_t comments = 0;
        std::size_t metas = 0;
        // Each bool adds 1 per match. The native file keeps both comments and both metas, and the
        // VEO keeps its one comment; no entry survives.
        for (pugi::xml_node n : descendants(written.dom())) {
            entries += std::string_view(n.name()) == kind.entry;
            comments += n.type() == pugi::node_comment;
            metas += std::string_view(n.name()) == "meta";
        }
        EXPECT_EQ(entries, 0u) << kind.name;
        EXPECT_EQ(comments, std::string(kind.name) == "n.xmlp" ? 2u : 1u) << kind.name;
        EXPECT_EQ(metas, std::string(kind.name) == "n.xmlp" ? 2u : 0u) << kind.name;
    }
}

// An element name with a space cannot be read back, so WriteDocument throws VelError before the
// file on disk is touched.
TEST_F(DocumentSessionTest, NothingIsWrittenThatWouldNotReadBack) {
    const fs::path templ =
        dir.write("keep.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    const std::string before = test::readFile(templ);
    session.model.documentElement().append_child("bad name");
    EXPECT_THROW(session.WriteDocument(templ), engine::VelError);
    EXPECT_EQ(test::readFile(templ), before);

    // Save reports it and the close question keeps the window open.
    session.noteEdited();
    EXPECT_FALSE(session.save());
    // rfind with position 0 is a starts-with test on the last message.
    EXPECT_EQ(shownTexts().back().rfind("The document cannot be written to " + templ.string(), 0),
              0u);
    // Yes at the close question tries to save. That save fails, so closeQuery keeps the window
    // open and the file stays as it was.
    messages.answer(MessageAnswer::Yes);
    EXPECT_FALSE(session.closeQuery());
    EXPECT_EQ(test::readFile(templ), before);
}

TEST_F(DocumentSessionTest, DeepDocumentsAreRefusedAtOpen) {
    // nested(n) yields n levels counting the root; for example, nested(3) is
    // <velmoraPackage><e><e></e></e></velmoraPackage>.
    const auto nested = [](int levels) {
        std::string text = "<velmoraPackage>";
        for (int i = 1; i < levels; ++i) {
            text += "<e>";
        }
        for (int i = 1; i < levels; ++i) {
            text += "</e>";
        }
        return text + "</velmoraPackage>";
    };
    // Exactly kMaxNestingDepth levels open; one more is refused with the depth message and no
    // model is left.
    ASSERT_TRUE(session.OpenDocumentFile(dir.write("limit.xmlt", nested(kMaxNestingDepth))));
    EXPECT_FALSE(session.OpenDocumentFile(dir.write("deep.xmlt", nested(kMaxNestingDepth + 1))));
    EXPECT_EQ(shownTexts(),
              (std::vector<std::string>{"The document nests elements more than 1000 levels deep "
                                        "and cannot be opened.",
                                        "Unable to open the specified document."}));
    EXPECT_TRUE(session.model.empty());
}

// A failed open after an edited package resets every field, clears the caption and state, and
// empties the temp folder.
TEST_F(DocumentSessionTest, AFailedOpenLeavesNoDocument) {
    const fs::path package = builtPackage("report.doc", "hello");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    session.noteEdited();
    session.noteMetadataEdited();
    // Yes answers the unbuilt-change question, letting the open go ahead to its failure on the
    // missing file.
    messages.answer(MessageAnswer::Yes);  // continue without building
    EXPECT_FALSE(session.OpenDocumentFile(dir / "gone.xmlp"));
    EXPECT_EQ(shownTexts().back(), "Unable to open the specified document.");
    EXPECT_TRUE(session.model.empty());
    EXPECT_TRUE(session.included.empty());
    EXPECT_TRUE(session.embedded.data.empty());
    EXPECT_TRUE(session.embedded.names.empty());
    EXPECT_TRUE(session.fileName().empty());
    EXPECT_EQ(session.caption(), "Velmora");
    EXPECT_EQ(session.state(), DocumentState::None);
    EXPECT_FALSE(session.packageFile() || session.templateFlag() || session.vers() ||
                 session.modified() || session.metadataChanged() || session.untitled());
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
}

// Root names are compared without regard to letter case, so a capitalised native root opens, and
// the save keeps it in capitals.
TEST_F(DocumentSessionTest, TheRootIsComparedAlikeOnOpenAndSave) {
    // The native root in another letter case opens, saves and opens again.
    const fs::path upper =
        dir.write("u.xmlt",
                  "<VELMORAPACKAGE><PackageMetadata><meta name=\"a\" content=\"b\"/>"
                  "</PackageMetadata></VELMORAPACKAGE>");
    ASSERT_TRUE(session.OpenDocumentFile(upper));
    session.noteEdited();
    ASSERT_TRUE(session.save());
    EXPECT_NE(test::readFile(upper).find("<VELMORAPACKAGE>"), std::string::npos);

    // A local DTD whose first element is not the document's root: Save says so and fails,
    // and the close question keeps the window open.
    dir.write("vers.dtd", "<!ELEMENT other (#PCDATA)>\n<!ELEMENT vers:VERSEncapsulatedObject ANY>");
    const fs::path veo =
        dir.write("v.xmlp",
                  "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:File/>"
                  "</vers:ObjectContent></vers:SignedObject></vers:VERSEncapsulatedObject>");
    ASSERT_TRUE(session.OpenDocumentFile(veo));
    session.noteEdited();
    // Save names the missing root and fails. The close question repeats that message and keeps
    // both the window and the model.
    EXPECT_FALSE(session.save());
    EXPECT_EQ(shownTexts().back(), "Invalid document.\n Cannot locate root element : other");
    messages.answer(MessageAnswer::Yes);
    EXPECT_FALSE(session.closeQuery());
    EXPECT_EQ(shownTexts().back(), "Invalid document.\n Cannot locate root element : other");
    EXPECT_FALSE(session.model.empty());
}

// The written DOCTYPE follows the settings: PUBLIC when both ids are set, SYSTEM when only the
// system id is, and none when both are empty.
TEST_F(DocumentSessionTest, VersDoctypes) {
    const std::string veo =
        "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:File/>"
        "</vers:ObjectContent></vers:SignedObject></vers:VERSEncapsulatedObject>";
    const fs::path file = dir.write("v.xmlp", veo);
    ASSERT_TRUE(session.OpenDocumentFile(file));
    struct Case {
        const char* publicId;
        const char* systemId;
        const char* doctype;
    } cases[] = {
        {"", "vers.dtd", "<!DOCTYPE vers:VERSEncapsulatedObject SYSTEM \"vers.dtd\">"},
        {"-//V//DTD", "vers.dtd",
         "<!DOCTYPE vers:VERSEncapsulatedObject PUBLIC \"-//V//DTD\" \"vers.dtd\">"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        settings.dtdPublicId = c.publicId;
        settings.dtdSystemId = c.systemId;
        ASSERT_TRUE(session.WriteDocument(dir / "out.xmlp"));
        const std::string text = test::readFile(dir / "out.xmlp");
        // The DOCTYPE sits on the second CRLF-separated line, between the first and second CRLF.
        const std::size_t first = text.find("\r\n");
        EXPECT_EQ(text.substr(first + 2, text.find("\r\n", first + 2) - first - 2), c.doctype);
    }
    // An empty internal subset of a VERS DOCTYPE is dropped.
    dir.write("s.xmlp", "<!DOCTYPE vers:VERSEncapsulatedObject SYSTEM \"vers.dtd\" [ ]>" + veo);
    ASSERT_TRUE(session.OpenDocumentFile(dir / "s.xmlp"));
    ASSERT_TRUE(session.WriteDocument(dir / "out.xmlp"));
    // 62 characters are 2 for the empty first line, 56 for the DOCTYPE, 2 for CRLF and "<v". The
    // file's own DOCTYPE is kept while settings are still empty from the last case.
    EXPECT_EQ(test::readFile(dir / "out.xmlp").substr(0, 62),
              "\r\n<!DOCTYPE vers:VERSEncapsulatedObject SYSTEM \"vers.dtd\">\r\n<v");
}

// A package is never written by save or saveAs; they offer a template instead, and closing with an
// unbuilt change points to Build Package.
TEST_F(DocumentSessionTest, PackagesAreKeptByBuilding) {
    const fs::path package = builtPackage("a.txt", "a");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    session.noteEdited();

    // Save offers a template instead and never writes the package.
    messages.answer(MessageAnswer::No);
    EXPECT_FALSE(session.save());
    EXPECT_EQ(messages.shown().back().text.rfind("This is a package file. \n", 0), 0u);

    // Closing with an unbuilt change: No keeps the window open and says how to build.
    messages.answer(MessageAnswer::No);
    EXPECT_FALSE(session.closeQuery());
    // The question comes second to last and the build hint last, so both are read from the end.
    EXPECT_EQ(shownTexts()[shownTexts().size() - 2],
              "Package " + session.fileName() +
                  " has changed.\nDo you want to close without building the package?");
    EXPECT_EQ(shownTexts().back(), "Select Build Package from the File Menu.");

    // Yes on the template offer saves a template and reopens it.
    messages.answer(MessageAnswer::Yes);
    // The dialog answer has no extension, and ".xmlt" is added, giving copy.xmlt.
    files.answers.push_back(dir / "templates" / "copy");
    ASSERT_TRUE(session.saveAs());
    EXPECT_TRUE(fs::exists(dir / "templates" / "copy.xmlt"));
    EXPECT_EQ(session.state(), DocumentState::OpenedTemplate);
    EXPECT_EQ(test::readFile(dir / "templates" / "copy.xmlt").find("DocumentEncoding"),
              std::string::npos);
    // The package on disk still carries its data after the template was saved.
    EXPECT_EQ(test::readFile(package).find("<DocumentData>") != std::string::npos, true);
}

// A VEO whose Record holds an Encoding with data opens as a package, splitting the Text identifier
// "/srv/r.pdf" into "r.pdf|/srv/".
TEST_F(DocumentSessionTest, VeoRecordPackages) {
    const std::string block = engine::encodeBlock("veo data");
    const fs::path package = dir.write(
        "r.xmlp",
        "<vers:VERSEncapsulatedObject><vers:SignedObject><vers:ObjectContent><vers:Record>"
        "<vers:Document><vers:Encoding><vers:EncodingMetadata><vers:FileIdentifier><vers:Text>"
        "/srv/r.pdf</vers:Text></vers:FileIdentifier></vers:EncodingMetadata><vers:DocumentData>" +
            block +
            "</vers:DocumentData></vers:Encoding></vers:Document></vers:Record></"
            "vers:ObjectContent>"
            "</vers:SignedObject></vers:VERSEncapsulatedObject>");
    ASSERT_TRUE(session.OpenDocumentFile(package));
    EXPECT_EQ(session.state(), DocumentState::OpenedPackage);
    EXPECT_TRUE(session.packageFile());
    ASSERT_EQ(session.included.size(), 1u);
    EXPECT_EQ(session.included.at(0).reference, "r.pdf|/srv/");
    EXPECT_STREQ(session.included.at(0).entry.name(), "vers:Encoding");
    // The first stored data file holds the encoded block as found in the package.
    EXPECT_EQ(test::readFile(session.embedded.data.at(0).value), block);
}

TEST_F(DocumentSessionTest, AFailedWriteKeepsTheFile) {
    const fs::path templ =
        dir.write("keep.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    const std::string before = test::readFile(templ);
    {
        // The simulated full disk lasts only to the end of the inner block, so the read-back
        // afterwards is unaffected.
        const test::DiskFullAfter full(10);
        // This write failure is reported as false rather than thrown, and the old file stays byte
        // for byte.
        EXPECT_FALSE(session.WriteDocument(templ));
    }
    EXPECT_EQ(test::readFile(templ), before);
}

// An empty data element is an empty file when its entry names one; an entry that names no file
// and holds nothing makes the package corrupt.
TEST_F(DocumentSessionTest, EmptyFilesAndCorruptPackageData) {
    const std::string block = engine::encodeBlock("x");
    // Builds one native entry from an identifier and its data text.
    const auto entry = [](const std::string& identifier, const std::string& data) {
        return "<DocumentEncoding><EncodingMetadata><FileIdentifier>" + identifier +
               "</FileIdentifier></EncodingMetadata><DocumentData>" + data +
               "</DocumentData></DocumentEncoding>";
    };
    // Two of the three entries have empty data but named files, so the package opens with three
    // references.
    const fs::path good =
        dir.write("e.xmlp", "<velmoraPackage>" + entry("/d/e.txt", "") + entry("/d/x.txt", block) +
                                entry("/d/f.txt", "") + "</velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(good)) << shownTexts().back();
    ASSERT_EQ(session.included.size(), 3u);
    EXPECT_EQ(session.included.at(2).reference, "f.txt|/d/");
    // Data keys are numbered by entry position from 0, so the third entry's key ends in 2; its
    // file is empty.
    const std::string* data = session.embedded.data.find("WRFILEINCLUDE|FILEID2");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(test::readFile(*data), "");

    // Neither entry has metadata, and the second has empty data, so no file name can be found for
    // it and the package counts as corrupt.
    const fs::path package = dir.write(
        "c.xmlp", "<velmoraPackage><DocumentEncoding><DocumentData>" + block +
                      "</DocumentData></DocumentEncoding><DocumentEncoding>"
                      "<DocumentData></DocumentData></DocumentEncoding></velmoraPackage>");
    // No answers "Load anyway?", so the open fails after the corruption message.
    messages.answer(MessageAnswer::No);
    EXPECT_FALSE(session.OpenDocumentFile(package));
    EXPECT_EQ(shownTexts()[0],
              "Package Data appears to be corrupt.  Invalid file name found.\nERROR: Empty "
              "<DocumentData> element for unknown file name.\nLoad anyway?");
}

}  // namespace
}  // namespace vel::editor

namespace vel::editor {
namespace {

// Views hear of every rebuild of the model, and the window learns whether an open was
// cancelled (the document stays) or failed (no document is left).
TEST_F(DocumentSessionTest, OpenSaveAndFailureEachRebuildTheModelOnceAndSaySo) {
    const fs::path templ =
        dir.write("a.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>");
    // Results are Outcome values here; other tests use the same result as a boolean, with Done as
    // true.
    EXPECT_EQ(session.OpenDocumentFile(templ), Outcome::Done);
    EXPECT_EQ(views.notices, "<>");

    session.noteEdited();
    // Cancel on the unsaved-changes question stops the reopen, so no rebuild happens and the model
    // stays.
    messages.answer(MessageAnswer::Cancel);  // the unsaved-changes question
    EXPECT_EQ(session.OpenDocumentFile(templ), Outcome::Cancelled);
    EXPECT_FALSE(session.model.empty());
    EXPECT_EQ(views.notices, "<>");

    // Saving a template reloads it, adding exactly one rebuild pair.
    EXPECT_EQ(session.save(), Outcome::Done);  // the reload after the save
    EXPECT_EQ(views.notices, "<><>");

    // No dialog answer is set, so the file dialog counts as cancelled and the model is kept.
    EXPECT_EQ(session.openFile(), Outcome::Cancelled);  // the file dialog cancelled
    EXPECT_FALSE(session.model.empty());

    const fs::path broken = dir.write("b.xmlt", "<velmoraPackage><oops></velmoraPackage>");
    // Even a failed open rebuilds once, clearing the model, which gives the third pair.
    messages.answer(MessageAnswer::No);  // do not show the parse error
    EXPECT_EQ(session.OpenDocumentFile(broken), Outcome::Failed);
    EXPECT_EQ(views.notices, "<><><>");
    EXPECT_TRUE(session.model.empty());
}

// An empty dialog answer means Cancelled. A folder as the target, or an empty model, means Failed;
// the empty model case also shows "No document loaded.".
TEST_F(DocumentSessionTest, SaveResultsTellCancelledFromFailed) {
    const fs::path templ =
        dir.write("c.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    EXPECT_EQ(session.saveAs(), Outcome::Cancelled);  // no name chosen

    // A write that cannot happen: the target is a folder.
    fs::create_directories(dir / "folder.xmlt");
    files.answers.push_back(dir / "folder.xmlt");
    EXPECT_EQ(session.saveAs(), Outcome::Failed);

    session.model.clear();
    EXPECT_EQ(session.save(), Outcome::Failed);
    EXPECT_EQ(shownTexts().back(), "No document loaded.");
}

// An element added after the open is written with the end tag its DTD asks for.
TEST_F(DocumentSessionTest, EndTagMarksApplyToElementsAddedLater) {
    const fs::path templ = dir.write(
        "d.xmlt", "<velmoraPackage><PackageMetadata/><DocumentEncoding/></velmoraPackage>");
    ASSERT_TRUE(session.OpenDocumentFile(templ));
    // The entry was opened self-closed; its new child is self-closed too until end-tag marks are
    // applied to the entry.
    pugi::xml_node entry = session.model.documentElement().child("DocumentEncoding");
    pugi::xml_node data = entry.append_child("DocumentData");
    EXPECT_NE(session.model.serialize().find("<DocumentData/>"), std::string::npos);
    session.applyEndTagMarks(entry);
    EXPECT_NE(session.model.serialize().find("<DocumentData></DocumentData>"), std::string::npos);
    EXPECT_TRUE(session.model.hasExplicitEndTag(data));
}

}  // namespace
}  // namespace vel::editor

namespace vel::editor {
namespace {

// Opens an object the session treats as read-only, then edits it in memory and notes both kinds of
// edit, so every write path has something to write.
class ReadOnlySessionTest : public DocumentSessionTest {
  protected:
    // An object this session opens read-only, edited in memory as a stray command might.
    fs::path openReadOnly() {
        const fs::path object = dir.write("signed.veo", std::string(kObject));
        // Only this exact path opens read-only.
        session.opensReadOnly = [object](const fs::path& path) { return path == object; };
        EXPECT_TRUE(session.OpenDocumentFile(object));
        session.model.documentElement().append_child("vers:Added");
        session.noteEdited();
        session.noteMetadataEdited();
        return object;
    }
    // A signed object with both signature blocks, written with CRLF line ends, compared byte for
    // byte after each command.
    static constexpr std::string_view kObject =
        "<?xml version=\"1.0\"?>\r\n<vers:VERSEncapsulatedObject xmlns:vers=\"urn:x\">"
        "<vers:SignedObject><vers:ObjectMetadata/></vers:SignedObject>"
        "<vers:SignatureBlock>sig</vers:SignatureBlock>"
        "<vers:LockSignatureBlock>lock</vers:LockSignatureBlock>"
        "</vers:VERSEncapsulatedObject>\r\n";
};

// No path writes a read-only object: each refuses with the one message, or, for the close
// question, lets go without asking; the file stays byte for byte.
TEST_F(ReadOnlySessionTest, NoCommandWritesTheObject) {
    const fs::path object = openReadOnly();
    EXPECT_TRUE(session.readOnly());
    EXPECT_FALSE(session.templateFlag());
    EXPECT_FALSE(session.packageFile());
    EXPECT_EQ(session.saveAsCaption(), "Save &As Unsigned Copy...");
    // Two names are set so a dialog could be answered; both remain at the end, so no command asked
    // for a name.
    files.answers = {dir / "other.veo", dir / "other.xmlt"};

    EXPECT_EQ(session.save(), Outcome::Failed);
    EXPECT_EQ(session.saveAs(), Outcome::Failed);
    EXPECT_THROW(session.WriteDocument(object), engine::VelError);
    // Save and saveAs each show the read-only message; WriteDocument throws instead of showing
    // one.
    EXPECT_EQ(shownTexts(),
              (std::vector<std::string>{"This object is read-only.", "This object is read-only."}));
    // With a read-only object, both the close question and ConfirmDiscard let go without asking
    // anything.
    EXPECT_TRUE(session.closeQuery());
    EXPECT_TRUE(session.ConfirmDiscard(false));
    EXPECT_EQ(messages.shown().size(), 2u);  // no "... has changed" question
    EXPECT_EQ(test::readFile(object), kObject);
    EXPECT_EQ(files.answers.size(), 2u);  // no file name was even asked for
    EXPECT_FALSE(fs::exists(dir / "other.veo"));
}

// The unsigned copy is the object as read, less its signatures, and never over the object.
TEST_F(ReadOnlySessionTest, TheUnsignedCopyIsTheObjectWithoutSignatures) {
    const fs::path object = dir.write("signed.veo", std::string(kObject));
    session.opensReadOnly = [object](const fs::path& path) { return path == object; };
    ASSERT_TRUE(session.OpenDocumentFile(object));

    fs::path written;
    // Naming the object itself as the copy is refused with the read-only message, and the object
    // is unchanged.
    files.answers = {object};
    EXPECT_EQ(session.saveUnsignedCopy(written), Outcome::Failed);
    EXPECT_EQ(shownTexts().back(), "This object is read-only.");
    EXPECT_EQ(test::readFile(object), kObject);

    // A new name is accepted; the copy drops both signature blocks (the search matches
    // LockSignatureBlock too), keeps SignedObject and gains no package metadata.
    files.answers = {dir / "copy.veo"};
    ASSERT_EQ(session.saveUnsignedCopy(written), Outcome::Done);
    EXPECT_EQ(written, dir / "copy.veo");
    const std::string copy = test::readFile(written);
    EXPECT_EQ(copy.find("SignatureBlock"), std::string::npos) << copy;
    EXPECT_NE(copy.find("<vers:SignedObject>"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("PackageMetadata"), std::string::npos) << copy;
    // Writing the copy does not switch the session to it; the signed object stays open.
    EXPECT_TRUE(session.readOnly());  // the open object is still the signed one
    EXPECT_EQ(session.fileName(), object.string());

    // The copy opens as an ordinary object, and a VEO is no template.
    session.opensReadOnly = {};
    ASSERT_TRUE(session.OpenDocumentFile(written));
    EXPECT_FALSE(session.readOnly());
    EXPECT_FALSE(session.templateFlag());
}

// A package cut short names its damage: the failure, the entry and the reason.
TEST_F(DocumentSessionTest, ADamagedPackageNamesItsDamage) {
    const std::string block = engine::encodeBlock("x");
    // The block is cut in half and the document is never closed, so extraction hits the end of the
    // package inside report.pdf's data.
    const fs::path package =
        dir.write("cut.xmlp",
                  "<velmoraPackage><DocumentEncoding><EncodingMetadata><FileIdentifier>/d/"
                  "report.pdf</FileIdentifier></EncodingMetadata><DocumentData>" +
                      block.substr(0, block.size() / 2));
    EXPECT_FALSE(session.OpenDocumentFile(package));
    const std::vector<std::string> texts = shownTexts();
    ASSERT_EQ(texts.size(), 2u);
    // The first message starts with the failure, names report.pdf as the entry being extracted and
    // includes the package path; the generic failure follows.
    EXPECT_EQ(texts[0].rfind("Package extraction failed - Package Corrupted.\n", 0), 0u)
        << texts[0];
    EXPECT_NE(texts[0].find("End of Package Encountered when extracting report.pdf."),
              std::string::npos)
        << texts[0];
    EXPECT_NE(texts[0].find(package.string()), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "Unable to open the specified document.");
}

}  // namespace
}  // namespace vel::editor
