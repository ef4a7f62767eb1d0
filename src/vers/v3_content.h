#pragma once
// VEOContent.xml of a VERS V3 object, read as it streams: information objects, their metadata
// packages and information pieces, and the content files with the hash values recorded for them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vers/v3_xml.h"

namespace vel::vers {

// One value of a metadata package: an element holding only text ("title" in
// "http://purl.org/dc/terms/").
struct V3Term {
    std::string ns;
    std::string name;    // local name
    std::string prefix;  // as written
    std::string value;   // trimmed
};

struct V3MetadataPackage {
    std::string schema;  // vers:MetadataSchemaIdentifier
    std::string syntax;  // vers:MetadataSyntaxIdentifier
    std::vector<V3Term> terms;
};

struct V3ContentFile {
    std::string path;  // vers:PathName, below the object's folder
    std::string hash;  // vers:HashValue, Base64 as written without white space
};

struct V3Piece {
    std::string label;
    std::vector<V3ContentFile> files;
};

struct V3InformationObject {
    std::string type;
    int depth = 0;
    std::vector<V3MetadataPackage> packages;
    std::vector<V3Piece> pieces;
};

struct V3Content {
    std::string version;
    std::string hashAlgorithm;
    std::vector<V3InformationObject> objects;
    std::size_t contentFiles = 0;
};

struct V3ContentLimits {
    std::size_t maxText = 64 * 1024;          // one path, hash, label or identifier
    std::size_t maxTermValue = 4096;          // a metadata value is cut beyond this
    std::size_t maxTermsPerPackage = 256;     // further values are not kept
    std::size_t maxContentFiles = 1'000'000;  // as many as the zip may hold entries
};

// Reads VEOContent.xml as it is fed. Throws V3Error for a document that is not well-formed,
// whose root is no vers:VEOContent, or that passes the limits.
class V3ContentReader {
  public:
    explicit V3ContentReader(const V3ContentLimits& limits = {});
    ~V3ContentReader();
    void feed(const char* data, std::size_t size);
    V3Content finish();

  private:
    class Handler;
    std::unique_ptr<Handler> handler_;
    V3XmlParser parser_;
};

V3Content parseV3Content(std::string_view xml, const V3ContentLimits& limits = {});

}  // namespace vel::vers
