#pragma once
// Validates a VERS V3 object: VEOContent.xml, VEOHistory.xml and each signature file against the
// format's three XML schemas, and the zip's layout against the rules of the format.

#include <filesystem>
#include <string>
#include <vector>

#include "vers/v3_object.h"

namespace vel::vers {

inline constexpr const char* kV3ContentSchema = "vers3-content.xsd";
inline constexpr const char* kV3HistorySchema = "vers3-history.xsd";
inline constexpr const char* kV3SignatureSchema = "vers3-signature.xsd";

// The schemas, loaded once from `folder`; throws V3Error naming a schema that is missing or
// cannot be read.
class V3Schemas {
  public:
    explicit V3Schemas(const std::filesystem::path& folder);
    ~V3Schemas();
    V3Schemas(const V3Schemas&) = delete;
    V3Schemas& operator=(const V3Schemas&) = delete;

    struct Loaded;

  private:
    friend std::vector<std::string> validateV3(const V3Zip&, const V3Schemas&);
    std::unique_ptr<Loaded> loaded_;
};

// Each problem as one line ("VEOContent.xml line 12: ..."); empty when the object is valid.
// Throws V3Error only when the zip cannot be read.
std::vector<std::string> validateV3(const V3Zip& zip, const V3Schemas& schemas);

}  // namespace vel::vers
