/*
 * Checks the text of the new-document skeletons and the checks run on the File > New template
 * field. The native skeleton is compared as exact text. For the two VEO kinds, the root tag is
 * checked for each mix of namespace arguments, and the parsed element tree is checked. The VEO
 * output is also handed to an external xmllint run against the DTD. The field checks run one table
 * of inputs through both kinds and every choice, with an empty string meaning the field is
 * accepted.
 */
#include "packaging/new_document.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vel::packaging {
namespace {

// Parses with pugixml's parse_ws_pcdata_single, which keeps whitespace-only text that is an
// element's only child, so placeholders such as "  " can be read back through text(); EXPECT
// rather than ASSERT because the function returns a value.
pugi::xml_document parse(const std::string& text) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single));
    return doc;
}

TEST(DocumentSkeleton, NativeIsTheGeneratorLineOnly) {
    // Both namespace arguments are given yet neither appears, so the native skeleton ignores them
    // and must match byte for byte.
    EXPECT_EQ(DocumentSkeletonText(SkeletonKind::Native, "urn:v", "urn:n"),
              "<?xml version=\"1.0\" ?>\n<velmoraPackage>\n<PackageMetadata>\n"
              "<meta name=\"generator\" content=\"Velmora 2.0\"/>\n</PackageMetadata>\n"
              "</velmoraPackage>");
}

// Each namespace declaration is written only when its URI is non-empty, and vers comes before naa
// when both are set.
TEST(DocumentSkeleton, RootDeclaresOnlyTheNamespacesThatAreSet) {
    struct Case {
        std::string vers, naa, root;
    };
    const Case cases[] = {
        {"", "", "<vers:VERSEncapsulatedObject>"},
        {"", "urn:n", "<vers:VERSEncapsulatedObject xmlns:naa=\"urn:n\">"},
        {"urn:v", "", "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:v\">"},
        {"urn:v", "urn:n",
         "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:v\" xmlns:naa=\"urn:n\">"},
    };
    for (const Case& c : cases)
        for (SkeletonKind kind : {SkeletonKind::VeoRecord, SkeletonKind::VeoFile})
            EXPECT_EQ(DocumentSkeletonLines(kind, c.vers, c.naa).at(1), c.root) << c.root;
}

TEST(DocumentSkeleton, VeoTemplatesHoldTwoIdentifierGroupsAndTheKindsOwnParts) {
    for (SkeletonKind kind : {SkeletonKind::VeoRecord, SkeletonKind::VeoFile}) {
        // Record and File share most of the tree; `file` picks the expected value wherever the two
        // kinds differ.
        const bool file = kind == SkeletonKind::VeoFile;
        const auto doc = parse(DocumentSkeletonText(kind, "", ""));
        const auto object = doc.child("vers:VERSEncapsulatedObject");
        EXPECT_STREQ(object.child("vers:Version").text().get(), "1.2");
        const auto signedObject = object.child("vers:SignedObject");
        EXPECT_STREQ(
            signedObject.child("vers:ObjectMetadata").child("vers:ObjectType").text().get(),
            file ? "File" : "Record");
        const auto body = signedObject.child("vers:ObjectContent").first_child();
        ASSERT_STREQ(body.name(), file ? "vers:File" : "vers:Record");
        const auto metadata = body.first_child();
        ASSERT_STREQ(metadata.name(), file ? "vers:FileMetadata" : "vers:RecordMetadata");
        EXPECT_TRUE(metadata.child("naa:RecordIdentifier").child("vers:VEOIdentifier"));
        // A second VEOIdentifier directly follows Mandate, besides the one nested in
        // RecordIdentifier, giving the two identifier groups the test name refers to.
        EXPECT_STREQ(metadata.child("naa:Mandate").next_sibling().name(), "vers:VEOIdentifier");
        EXPECT_TRUE(metadata.child("naa:Coverage").child("naa:Jurisdication"));
        // Empty fields hold two spaces, which survive parsing only because of
        // parse_ws_pcdata_single.
        EXPECT_STREQ(metadata.child("naa:Agent").child("naa:Email").text().get(), "  ");
        EXPECT_EQ(bool(metadata.child("vers:Date").child("vers:DateTimeClosed")), file);
        EXPECT_EQ(bool(metadata.child("naa:Date")), !file);
        EXPECT_EQ(bool(metadata.child("vers:Transaction")), !file);
        EXPECT_STREQ(metadata.next_sibling().name(), file ? "vers:FileDisposal" : "vers:Document");
        // A template carries no encoded content; the built-VEO case in the field checks below is
        // recognised by exactly such an element.
        EXPECT_FALSE(doc.select_node("//vers:Encoding"));
        if (!file) {
            const auto transaction = metadata.child("vers:Transaction");
            EXPECT_STREQ(transaction.child("vers:OriginatorsCopy").text().get(), "  ");
            EXPECT_STREQ(transaction.child("vers:Originator").child("vers:Text").text().get(),
                         "  ");
            EXPECT_STREQ(
                body.child("vers:Document").child("vers:DocumentMetadata").last_child().name(),
                "vers:DocumentSource");
        }
    }
}

// The generated templates must be valid against the DTD that VEO documents are checked with.
TEST(DocumentSkeleton, VeoTemplatesAreValidAgainstTheDtd) {
    test::TempDir dir;
    const std::string dtd = std::string(VEL_SOURCE_DATA_DIR) + "/vers.dtd";
    for (SkeletonKind kind : {SkeletonKind::VeoRecord, SkeletonKind::VeoFile}) {
        // The namespace URIs are set so the root carries xmlns declarations when it is validated.
        const auto path = dir.write("template.xml", DocumentSkeletonText(kind, "urn:v", "urn:n"));
        // Single quotes keep the paths as single shell words. Stderr goes to a file so that
        // xmllint's messages are shown on failure, and a status of 0 means the document validated.
        const std::string command = "xmllint --noout --dtdvalid '" + dtd + "' '" + path.string() +
                                    "' 2>'" + (dir / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream errors(dir / "errors.txt");
        const std::string text((std::istreambuf_iterator<char>(errors)), {});
        EXPECT_EQ(status, 0) << text;
    }
}

TEST(NewDocumentChecks, TemplateFieldIsCheckedForEveryChoiceButCreateTemplate) {
    test::TempDir dir;
    // A bare package definition with no embedded data: the native check accepts it, while the VEO
    // check rejects it as not a VEO instance.
    const std::string definition =
        dir.write("pkg.xmlt", "<velmoraPackage><PackageMetadata/></velmoraPackage>").string();
    const std::string embedded =
        dir.write("built.xmlp", "<velmoraPackage><DocumentEncoding><DocumentData>" +
                                    std::string(72, 'Q') + "</DocumentData>")
            .string();
    const std::string veo =
        dir.write("rec.xmlt", DocumentSkeletonText(SkeletonKind::VeoRecord, "", "")).string();
    const std::string builtVeo =
        dir.write("veo.xml",
                  "<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding>"
                  "<vers:DocumentData>" +
                      std::string(72, 'Q') + "</vers:DocumentData>")
            .string();
    const std::string missing = (dir / "none.xmlt").string();
    const std::string vWording =
        "The file selected as the template is a VERS Encapsulated Object template and cannot be "
        "used for creating an XML Package. To use this template, create a new VERS Encapsulated "
        "Object.";
    const std::string notVeo =
        "The file selected as the template is not a VERS Encapsulated Object document instance.";
    struct Case {
        std::string field, native, veo;
    };
    // Each row gives the field text and the expected message for the native and VEO checks. A
    // blank field gets a different wording per kind, and a padded path is accepted by the native
    // check, so surrounding spaces are trimmed before the file is looked up.
    const Case cases[] = {
        {"   ", "You must select a template file to create from a template.",
         "You must select a template file."},
        {missing, "The file selected as the template does not exist.",
         "The file selected as the template does not exist."},
        {"  " + definition + " ", "", notVeo},
        {embedded,
         "The file selected as the template is an XML Package with file(s) embedded. To use this "
         "template, create a new VERS Encapsulated Object.",
         notVeo},
        {veo, vWording, ""},
        {builtVeo, vWording,
         "The file selected as the template is a VERS Encapsulated Object with file(s) embedded. "
         "It cannot be used as a template."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckNewNativeTemplate(NewNativeChoice::CreatePackage, c.field), c.native)
            << c.field;
        EXPECT_EQ(CheckNewVeoTemplate(NewVeoChoice::CreatePackage, c.field), c.veo) << c.field;
        EXPECT_EQ(CheckNewVeoTemplate(NewVeoChoice::CreateVeoFile, c.field), c.veo) << c.field;
        // CreateTemplate ignores the field entirely: even a blank or missing file gives no
        // message.
        EXPECT_EQ(CheckNewNativeTemplate(NewNativeChoice::CreateTemplate, c.field), "");
        EXPECT_EQ(CheckNewVeoTemplate(NewVeoChoice::CreateTemplate, c.field), "");
    }
}

}  // namespace
}  // namespace vel::packaging
