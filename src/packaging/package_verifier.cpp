#include "packaging/package_verifier.h"

#include <vector>

#include "engine/base64_block.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/log_sink.h"
#include "engine/package_tags.h"
#include "packaging/fixity.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

bool isCompressed(pugi::xml_node entry) {
    for (pugi::xml_node child : entry.children()) {
        if (child.type() == pugi::node_pi &&
            std::string_view(child.name()) == engine::tags::kCompressionTarget) {
            return true;
        }
    }
    return false;
}

// Decodes an encoded-block file straight into a SHA-256 digest.
std::string sha256OfDecodedBlock(const fs::path& block) {
    Sha256 digest;
    engine::InputFile in(block);
    std::vector<char> text(engine::kIoBufferSize);
    std::vector<unsigned char> bytes(engine::kIoBufferSize / 4 * 3 + engine::kDecodeSlack + 4);
    engine::Base64BlockReader reader;
    while (const std::size_t n = in.read(text.data(), text.size())) {
        digest.update(bytes.data(), reader.feed(text.data(), n, bytes.data()));
    }
    digest.update(bytes.data(), reader.finish(bytes.data()));
    return digest.hex();
}

}  // namespace

std::size_t verifyOpenPackage(const editor::DocumentSession& session, const std::string& password,
                              const std::function<void(const VerifiedFile&)>& report,
                              const std::function<bool()>& stopRequested) {
    std::size_t failed = 0;
    const char* dataName = session.vers ? "vers:DocumentData" : "DocumentData";
    for (const editor::IncludedFile& file : session.included) {
        if (stopRequested && stopRequested()) {
            break;
        }
        VerifiedFile result;
        const std::string key = editor::includeKey(file.entry.child(dataName));
        const std::string* identifier = session.embedded.names.find(key);
        const std::string* data = session.embedded.data.find(key);
        result.identifier = identifier ? *identifier : file.reference;
        const std::optional<std::string> recorded = recordedFixity(file.entry);
        std::error_code ec;
        try {
            if (data == nullptr || !fs::is_regular_file(*data, ec)) {
                throw engine::VelError("The package holds no data for this file.");
            }
            std::optional<std::string> actual;
            if (!isCompressed(file.entry)) {
                actual = sha256OfDecodedBlock(*data);
            } else {
                engine::TemporaryFile scratch(session.tempFolder() / "~verify");
                engine::NullLog quiet;
                const engine::StepResult decoded =
                    engine::DecodeFile(*data, scratch.path(), true, password, quiet);
                if (!decoded.ok) {
                    throw engine::VelError("Decoding failed (code " + std::to_string(decoded.code) +
                                           "): " + decoded.message);
                }
                if (recorded) {
                    actual = sha256OfFile(scratch.path());
                }
            }
            if (recorded) {
                result.fixityChecked = true;
                if (*actual != *recorded) {
                    throw engine::VelError("SHA-256 mismatch: recorded " + *recorded +
                                           ", decoded " + *actual);
                }
            }
            result.ok = true;
        } catch (const engine::Base64Error& e) {
            result.problem = std::string("Decoding failed: ") + e.what();
        } catch (const std::exception& e) {
            result.problem = e.what();
        }
        if (!result.ok) {
            ++failed;
        }
        report(result);
    }
    return failed;
}

}  // namespace vel::packaging
