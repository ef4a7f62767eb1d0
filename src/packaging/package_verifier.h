#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "editor/document_session.h"

namespace vel::packaging {

struct VerifiedFile {
    std::string identifier;
    bool ok = false;
    bool fixityChecked = false;
    std::string problem;  // why it failed, one line per cause
};

// Decodes (and unzips) every file that the open package carries without writing anything the
// user sees: plain entries are decoded into the digest straight from their data files,
// compressed ones through scratch files in the temporary folder. A recorded fixity must
// match; without one, decoding alone is the check. Memory stays bounded whatever the entry size.
// `report` is told of each file in order; returns the number that failed.
std::size_t verifyOpenPackage(const editor::DocumentSession& session, const std::string& password,
                              const std::function<void(const VerifiedFile&)>& report,
                              const std::function<bool()>& stopRequested = {});

}  // namespace vel::packaging
