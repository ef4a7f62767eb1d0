#pragma once
// Checks a VERS V3 object: every content file against the hash VEOContent.xml records for it,
// every signature over the exact bytes of the file it signs, and that the zip holds exactly the
// files VEOContent.xml lists.

#include <functional>
#include <string>
#include <vector>

#include "vers/v3_content.h"
#include "vers/v3_object.h"

namespace vel::vers {

struct V3FileResult {
    std::string path;  // below the object's folder
    bool ok = false;
    std::string problem;
};

struct V3SignatureResult {
    std::string file;   // "VEOContentSignature1.xml"
    std::string signs;  // "VEOContent.xml"
    std::string algorithm;
    std::string subject;
    bool valid = false;
    std::string problem;
};

struct V3Verification {
    std::string hashAlgorithm;
    std::vector<V3FileResult> files;
    std::vector<V3SignatureResult> signatures;
    std::vector<std::string> problems;  // of the object as a whole
    bool stopped = false;
    bool ok() const;
};

// Reads VEOContent.xml of the object, streaming it. Throws V3Error when it is missing or
// cannot be read.
V3Content readV3Content(const V3Zip& zip, const V3ContentLimits& limits = {});

// Every standard file of the object's folder: VEOContent.xml, VEOHistory.xml, VEOReadme.txt and
// the signature files, which VEOContent.xml does not list.
bool isV3StandardFile(std::string_view name);

// Throws V3Error only when the object cannot be read at all; everything else that fails is in
// the result. `stopRequested` is asked between two files.
V3Verification verifyV3(const V3Zip& zip, const std::function<bool()>& stopRequested = {});

}  // namespace vel::vers
