/*
 * Tests SplitPackage, which takes a built native or VEO package and writes each DocumentData block
 * to a temporary file in "~tmp" (named "~WRTMP", "~WRTMP1", and so on). It returns a definition
 * text in which each block is replaced by an include comment keyed "WRFILEINCLUDE|FILEIDn", with
 * EmbeddedFiles mapping each key to its temporary file (data) and to its unescaped file identifier
 * (names). The helpers build native and VEO entries and packages. The tests cover rebuilding with
 * BuildPackage, empty files through EncodeFile and DecodeFile, UTF-16 input, failure messages,
 * data crossing read chunks, a full disk, cancellation, and saving and restoring the maps.
 */
#include "engine/package_splitter.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/batch_package.h"
#include "engine/encoding_pipeline.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_builder.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "support/unicode_forms.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

// The include key for entry n, which is also its name in both maps.
std::string key(int n) {
    return "WRFILEINCLUDE|FILEID" + std::to_string(n);
}

// The identifier is inserted as given, so callers pass already escaped text such as "R&amp;D".
std::string nativeEntry(const std::string& identifier, const std::string& block) {
    return "<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>\r\n<EncodingMetadata>\r\n"
           "<FileIdentifier>" +
           identifier +
           "</FileIdentifier>\r\n</EncodingMetadata>\r\n"
           "<DocumentData>" +
           block + "</DocumentData>\r\n</DocumentEncoding>\r\n";
}

// A VEO entry keeps its identifier inside vers:FileIdentifier/vers:Text.
std::string veoEntry(const std::string& identifier, const std::string& block) {
    return "<vers:Encoding>\r\n<vers:EncodingMetadata>\r\n<vers:FileIdentifier>\r\n<vers:Text>" +
           identifier +
           "</vers:Text>\r\n</vers:FileIdentifier>\r\n</vers:EncodingMetadata>\r\n"
           "<vers:DocumentData>" +
           block + "</vers:DocumentData>\r\n</vers:Encoding>\r\n";
}

std::string nativePackage(const std::vector<std::string>& entries) {
    std::string text =
        "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n"
        "<meta name=\"a\" content=\"b\"/>\r\n</PackageMetadata>\r\n";
    for (const auto& e : entries) {
        text += e;
    }
    return text + "</velmoraPackage>";
}

// Entries go inside vers:Document, several levels below the VEO root.
std::string veoPackage(const std::vector<std::string>& entries) {
    std::string text =
        "<?xml version=\"1.0\" ?>\r\n<vers:VERSEncapsulatedObject xmlns:vers=\"x\">\r\n"
        "<vers:SignedObject>\r\n<vers:ObjectContent>\r\n<vers:Record>\r\n"
        "<vers:Document>\r\n";
    for (const auto& e : entries) {
        text += e;
    }
    return text +
           "</vers:Document>\r\n</vers:Record>\r\n</vers:ObjectContent>\r\n"
           "</vers:SignedObject>\r\n</vers:VERSEncapsulatedObject>";
}

class SplitPackageTest : public ::testing::Test {
  protected:
    struct Split {
        std::string definition;
        std::string message;
        // Set only when SplitPackage throws VelError; the message must then equal the exception
        // text.
        bool threw = false;
    };

    Split split(const std::string& text) { return splitFile(dir.write("package.xmlp", text)); }
    Split splitFile(const fs::path& package) {
        Split result;
        try {
            SplitPackage(package, dir / "~tmp", result.definition, files, messages, result.message);
        } catch (const VelError& e) {
            result.threw = true;
            EXPECT_EQ(result.message, e.what());
        }
        return result;
    }
    // Where the splitter's temporary data files are expected.
    fs::path temp(const char* name) const { return dir / "~tmp" / name; }

    test::TempDir dir;
    // Shared by every split in a test, so tests reset it with "files = {}" before reuse.
    EmbeddedFiles files;
    test::ScriptedMessages messages;
};

TEST_F(SplitPackageTest, ThreeEntriesGetKeysAndTemporaryFiles) {
    const std::string blocks[] = {encodeBlock("first"), encodeBlock(test::randomBytes(200, 1)),
                                  encodeBlock("third")};
    // The third identifier's leading and trailing blanks are trimmed and its inner tab becomes one
    // space, giving "b .pdf"; "&amp;" is unescaped to "&".
    const Split r = split(nativePackage({nativeEntry("C:\\docs\\a.doc", blocks[0]),
                                         nativeEntry("/home/u/R&amp;D.txt", blocks[1]),
                                         nativeEntry("  \tb\t.pdf\r\n ", blocks[2])}));
    EXPECT_EQ(r.message, "3 Packaged files found.");
    ASSERT_EQ(files.data.size(), 3u);
    // The first temporary file has no number; the later ones are numbered from 1.
    const char* names[] = {"~WRTMP", "~WRTMP1", "~WRTMP2"};
    const char* identifiers[] = {"C:\\docs\\a.doc", "/home/u/R&D.txt", "b .pdf"};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(files.data.at(n).name, key(n));
        EXPECT_EQ(files.data.at(n).value, temp(names[n]).string());
        EXPECT_EQ(files.names.at(n).value, identifiers[n]);
        EXPECT_EQ(test::readFile(temp(names[n])), blocks[n]);
        // Each block is replaced, right inside its element, by a CR LF and the include comment.
        EXPECT_NE(r.definition.find("<DocumentData>\r\n<!--" + key(n) + "--></DocumentData>"),
                  std::string::npos);
    }
    DeleteEmbeddedTempFiles(files);
    // DeleteEmbeddedTempFiles removes every temporary file the split wrote.
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
}

// Splitting and building again with the same maps gives back the package byte for byte.
TEST_F(SplitPackageTest, SplitThenBuildRebuildsThePackage) {
    const std::string packages[] = {
        nativePackage({nativeEntry("C:\\x\\one.doc", encodeBlock(test::randomBytes(1000, 2))),
                       nativeEntry("/srv/two.pdf", encodeBlock("2")),
                       nativeEntry("three", encodeBlock("3"))}),
        veoPackage({veoEntry("C:\\x\\one.doc", encodeBlock(test::randomBytes(3000, 3))),
                    veoEntry("/srv/two.pdf", encodeBlock("two"))}),
    };
    for (const std::string& original : packages) {
        files = {};
        const Split r = split(original);
        ASSERT_FALSE(r.threw) << r.message;
        const fs::path definition = dir.write("def.xml", r.definition);
        std::string message;
        // The data map from the split is passed straight to BuildPackage as its key-to-file map.
        BuildPackage(definition, dir / "rebuilt.xmlp", files.data, message);
        // The success message begins with "Package Created.".
        ASSERT_EQ(message.rfind("Package Created.", 0), 0u) << message;
        EXPECT_EQ(test::readFile(dir / "rebuilt.xmlp"), original);
        DeleteEmbeddedTempFiles(files);
    }
}

// An empty file is an empty data element in a built package, wherever it stands: every file,
// the empty ones included, comes back through build, split and decode.
TEST_F(SplitPackageTest, EmptyFilesComeBackFromBuiltPackages) {
    struct Source {
        const char* name;
        std::string bytes;
        bool compress;
    };
    // Empty files appear first and in the middle, both compressed and plain, to show that an empty
    // block is picked up at any position.
    const Source sources[] = {{"empty.txt", "", false},
                              {"a.txt", "abc", false},
                              {"zipped-empty.txt", "", true},
                              {"last.bin", test::randomBytes(100, 5), true}};
    StringListLog log;
    for (bool veo : {false, true}) {
        files = {};
        // Maps each include key to the encoded block file that BuildPackage should put in its
        // place.
        NameValueList keys;
        std::vector<std::string> entries;
        for (int i = 0; i < 4; ++i) {
            const fs::path source = dir.write(sources[i].name, sources[i].bytes);
            const fs::path block = dir / ("block" + std::to_string(i));
            // The empty-string argument is passed the same way to EncodeFile and DecodeFile.
            ASSERT_TRUE(EncodeFile(source, block, sources[i].compress, "", log).ok);
            keys.add(key(i), block.string());
            const std::string comment = "\r\n<!--" + key(i) + "-->\r\n";
            entries.push_back(veo ? veoEntry(source.string(), comment)
                                  : nativeEntry(source.string(), comment));
        }
        const fs::path definition =
            dir.write("def.xml", veo ? veoPackage(entries) : nativePackage(entries));
        std::string message;
        BuildPackage(definition, dir / "built.xmlp", keys, message);
        ASSERT_NE(message.find("Number of files packaged: 4"), std::string::npos) << message;

        const Split r = splitFile(dir / "built.xmlp");
        ASSERT_EQ(r.message, "4 Packaged files found.") << veo;
        ASSERT_EQ(files.names.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(files.names.at(i).name, key(i));
            // The split gives back each entry's identifier, here the source path the definition
            // named.
            EXPECT_EQ(files.names.at(i).value, (dir / sources[i].name).string());
            const fs::path back = dir / "back";
            // Decoding must use the same compress flag as encoding to give the source bytes back.
            ASSERT_TRUE(DecodeFile(files.data.at(i).value, back, sources[i].compress, "", log).ok)
                << sources[i].name << " " << veo;
            EXPECT_EQ(test::readFile(back), sources[i].bytes) << sources[i].name << " " << veo;
            fs::remove(back);
        }
        DeleteEmbeddedTempFiles(files);
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    }

    // The one-entry package of the batch build.
    for (bool compress : {false, true}) {
        files = {};
        BatchPackageRequest request;
        request.source = dir / "empty.txt";
        request.outputFolder = dir.path();
        request.tempFolder = dir / "~tmp";
        request.compress = compress;
        ASSERT_TRUE(BuildBatchPackage(request, log).built);
        // The batch build names its output after the source, with ".xmlp" added.
        const Split r = splitFile(dir / "empty.txt.xmlp");
        ASSERT_EQ(r.message, "1 Packaged files found.") << compress;
        ASSERT_TRUE(DecodeFile(files.data.at(0).value, dir / "back", compress, "", log).ok);
        EXPECT_EQ(test::readFile(dir / "back"), "");
        DeleteEmbeddedTempFiles(files);
    }
}

// A package written in UTF-16 splits into the same definition text (in UTF-8) and the same data
// files as the package written in UTF-8; its UTF-8 copy is gone afterwards.
TEST_F(SplitPackageTest, Utf16PackagesSplitAsTheirText) {
    const std::string blocks[] = {encodeBlock(test::randomBytes(500, 4)), encodeBlock("two")};
    const std::string packages[] = {
        nativePackage({nativeEntry("/d/caf\xC3\xA9.doc", blocks[0]), nativeEntry("b", blocks[1])}),
        veoPackage({veoEntry("/d/caf\xC3\xA9.doc", blocks[0]), veoEntry("b", blocks[1])}),
        nativePackage({}),
    };
    for (const std::string& text : packages) {
        files = {};
        // Splitting the UTF-8 text first gives the expected message, definition and name map.
        const Split expected = split(text);
        std::vector<std::string> expectedNames;
        for (const auto& pair : files.names) {
            expectedNames.push_back(pair.name + "=" + pair.value);
        }
        DeleteEmbeddedTempFiles(files);
        for (test::Form form : {test::Form::Utf16LeBom, test::Form::Utf16BeBom}) {
            files = {};
            const Split r = split(test::encoded(text, form));
            EXPECT_EQ(r.message, expected.message);
            // The definition from UTF-16 input is the same UTF-8 text as from UTF-8 input.
            EXPECT_EQ(r.definition, expected.definition);
            std::vector<std::string> names;
            for (const auto& pair : files.names) {
                names.push_back(pair.name + "=" + pair.value);
            }
            EXPECT_EQ(names, expectedNames);
            for (std::size_t n = 0; n < files.data.size(); ++n) {
                // Data files are listed in entry order, so entry n must hold blocks[n].
                EXPECT_EQ(test::readFile(files.data.at(n).value), blocks[n]);
            }
            DeleteEmbeddedTempFiles(files);
            // "~tmp" being empty also shows that the UTF-8 copy of the UTF-16 input was removed.
            EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
        }
    }
}

TEST_F(SplitPackageTest, Outcomes) {
    // No embedded data, or not a package: the whole file, with CR LF line ends.
    Split r = split("<velmoraPackage>\n<DocumentEncoding><DocumentData><!--" + key(0) +
                    "--></DocumentData></DocumentEncoding></velmoraPackage>");
    // A package whose entries hold only include comments is reported, not split, and its whole
    // text becomes the definition.
    EXPECT_EQ(r.message,
              (dir / "package.xmlp").string() + " is a Package File but has no embedded files.");
    // The LF after the root tag comes back as CR LF: 16 characters of tag plus 2.
    EXPECT_EQ(r.definition.substr(0, 18), "<velmoraPackage>\r\n");
    r = split("<velmoraPackage/>");
    EXPECT_EQ(r.message,
              "Error: Source File does not support packages: " + (dir / "package.xmlp").string());
    // A file that cannot hold packages is returned unchanged as the definition.
    EXPECT_EQ(r.definition, "<velmoraPackage/>");

    // An empty element of an entry that names no file carries nothing: the pieces so far, and
    // the empty-element text in the name map.
    const std::string built = encodeBlock("x");
    // The second entry has no identifier and an empty block, so nothing can be extracted for it.
    r = split(nativePackage({nativeEntry("a", built), nativeEntry("", "")}));
    EXPECT_FALSE(r.threw);
    ASSERT_EQ(files.names.size(), 2u);
    EXPECT_EQ(files.names.at(1).name, "ERROR: Empty <DocumentData> element for unknown file name.");
    // The definition stops right after the empty entry's 14-character "<DocumentData>" start tag.
    EXPECT_EQ(r.definition.substr(r.definition.size() - 14), "<DocumentData>");
    DeleteEmbeddedTempFiles(files);
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    // For VEO input the error names the vers:DocumentData element instead.
    r = split(veoPackage({veoEntry("a", built), veoEntry("", "")}));
    EXPECT_EQ(files.names.at(1).name,
              "ERROR: Empty <vers:DocumentData> element for unknown file name.");
    DeleteEmbeddedTempFiles(files);

    // Cut off inside a data element.
    const std::string whole =
        nativePackage({nativeEntry("a.txt", encodeBlock("abc")),
                       nativeEntry("/b/b.txt", encodeBlock(test::randomBytes(500, 4)))});
    // Cuts the text 10 characters before the last data end tag, so it ends inside the second
    // block.
    r = split(whole.substr(0, whole.rfind("</DocumentData>") - 10));
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.message, kPackageCorrupted);
    // On corruption the definition is emptied, yet the names map keeps an error text built from
    // the last path component, "b.txt".
    EXPECT_EQ(r.definition, "");
    EXPECT_EQ(files.names.at(1).name, "End of Package Encountered when extracting b.txt.");
    DeleteEmbeddedTempFiles(files);
    // The half-written data file of the second entry has to be deleted too.
    EXPECT_TRUE(fs::is_empty(dir / "~tmp")) << "a partial data file was left";

    const fs::path missing = dir / "missing.xmlp";
    std::string definition;
    std::string message;
    EXPECT_THROW(SplitPackage(missing, dir / "~tmp", definition, files, messages, message),
                 VelError);
    // When the file type cannot be read, the message names the package, and the call throws.
    EXPECT_EQ(message, "Failed to determine Package File type: " + missing.string());
}

TEST_F(SplitPackageTest, DataEndTagAcrossReadChunks) {
    // The splitter reads in chunks of kIoBufferSize: put the end tag across that boundary.
    const std::string head = "<velmoraPackage><DocumentEncoding><DocumentData>";
    for (int shift = -16; shift <= 1; ++shift) {
        // Sizes the data so that the 15-character "</DocumentData>" starts at kIoBufferSize +
        // shift, moving from wholly before the chunk boundary to just past it.
        const std::string data(kIoBufferSize + shift - head.size(), 'Q');
        files = {};
        const Split r = split(head + data + "</DocumentData></DocumentEncoding></velmoraPackage>");
        ASSERT_EQ(r.message, "1 Packaged files found.");
        ASSERT_EQ(test::readFile(files.data.at(0).value), data) << shift;
        DeleteEmbeddedTempFiles(files);
    }
}

// Data far larger than the read chunks: read ahead and the copy behind it stay in step.
TEST_F(SplitPackageTest, LargeDataElement) {
    // 9 MiB plus 7 bytes of input, so the block spans many read chunks and does not end on a chunk
    // boundary.
    const std::string block = encodeBlock(test::randomBytes((9 << 20) + 7, 8));
    const Split r = split(nativePackage({nativeEntry("big.bin", block), nativeEntry("b", "QQ==")}));
    ASSERT_EQ(r.message, "2 Packaged files found.");
    EXPECT_EQ(test::readFile(files.data.at(0).value), block);
    EXPECT_EQ(test::readFile(files.data.at(1).value), "QQ==");
    DeleteEmbeddedTempFiles(files);
}

TEST_F(SplitPackageTest, AFullDiskFailsTheSplit) {
    const std::string text =
        nativePackage({nativeEntry("a", encodeBlock(test::randomBytes(4000, 5)))});
    const fs::path package = dir.write("package.xmlp", text);
    // All three budgets fail; each error message begins "Package extraction failed - ", and no
    // partial data file remains.
    for (std::uint64_t budget : {0, 100, 5000}) {
        files = {};
        const test::DiskFullAfter full(budget);
        const Split r = splitFile(package);
        EXPECT_TRUE(r.threw);
        EXPECT_EQ(r.message.rfind("Package extraction failed - ", 0), 0u) << r.message;
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    }
}

// A stop asked for before an entry ends the split without a trace: no data file, empty maps.
TEST_F(SplitPackageTest, CancelBetweenEntriesRemovesWhatWasSplit) {
    const fs::path package = dir.write(
        "package.xmlp",
        nativePackage({nativeEntry("a", encodeBlock("a")), nativeEntry("b", encodeBlock("b")),
                       nativeEntry("c", encodeBlock("c"))}));
    int polls = 0;
    // The callback returns true on its third call only.
    const std::function<bool()> cancelAtThird = [&polls] { return ++polls == 3; };
    std::string definition;
    std::string message;
    EXPECT_THROW(
        SplitPackage(package, dir / "~tmp", definition, files, messages, message, cancelAtThird),
        SplitCancelled);
    // The split stops at the first true and calls the callback no further.
    EXPECT_EQ(polls, 3);
    // After a cancel both maps are empty, the definition is empty and no data file remains, even
    // for entries already split.
    EXPECT_TRUE(files.data.empty());
    EXPECT_TRUE(files.names.empty());
    EXPECT_TRUE(definition.empty());
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
}

TEST_F(SplitPackageTest, TemporaryFileBookkeeping) {
    split(nativePackage({nativeEntry("a", encodeBlock("a")), nativeEntry("b", encodeBlock("b"))}));
    SaveEmbeddedFiles(files);
    // The saved copies are moved aside, so a refreshing build cannot overwrite them.
    EXPECT_EQ(files.savedData.at(0).value, temp("~WRTMP2").string());
    EXPECT_EQ(files.savedData.at(1).value, temp("~WRTMP11").string());
    EXPECT_TRUE(fs::exists(temp("~WRTMP2")));
    EXPECT_FALSE(fs::exists(temp("~WRTMP")));

    // Changes the live maps after saving, to show that a restore replaces them.
    files.data.set(key(0), "elsewhere");
    files.names.add(key(5), "added later");
    RestoreEmbeddedFiles(files);
    // Restoring puts the saved data map back, drops the key added later, and empties savedData.
    EXPECT_EQ(*files.data.find(key(0)), temp("~WRTMP2").string());
    EXPECT_EQ(files.names.size(), 2u);
    EXPECT_TRUE(files.savedData.empty());

    SaveEmbeddedFiles(files);
    // DeleteSavedTempFiles removes the moved copies from disk and clears the saved names map.
    DeleteSavedTempFiles(files);
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    EXPECT_TRUE(files.savedNames.empty());
}

}  // namespace
}  // namespace vel::engine
