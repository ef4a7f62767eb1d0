#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/file_io.h"

#include "engine/log_sink.h"
#include "engine/zip_step.h"

namespace vel::engine {

// Result codes besides the zip step's and the Base64 coder's own.
inline constexpr int kBase64OtherFailure = -100;
inline constexpr int kZipStepException = -200;

// Source file to encoded-block file: zipped first (level 9, with the password when one is
// given) when `compress` is set, the archive encoded as it is made. Only a block that is a
// device or a pipe takes the archive through "<block>.~tmp", which goes on every path out.
// Never throws: failures come back in the result and as log lines.
StepResult EncodeFile(const std::filesystem::path& source, const std::filesystem::path& block,
                      bool compress, const std::string& password, LogSink& log);

// Whether a compressed entry can be written into `target` as it is made: its header is written
// again at the end, which a device or a pipe cannot take.
bool compressesInOnePass(const std::filesystem::path& target);

// Compresses `source` (level 9, with the password when one is given) straight into `out` as
// an encoded block, and gives the block's characters. Failures of the compression come back in
// the result; a failure to write `out` throws its IoError.
StepResult CompressIntoBlock(const std::filesystem::path& source, OutputFile& out,
                             const std::string& password, std::uint64_t& characters);

// The lines EncodeFile logs when compressing `source` into `archive` failed.
void logCompressionFailure(LogSink& log, const std::filesystem::path& source,
                           const std::filesystem::path& archive, const StepResult& result);

// The compression half of EncodeFile: zips `source` (level 9, with the password when one is
// given) into a scratch archive created fresh from the name `wanted`, logging as EncodeFile
// does. On success `archive` holds it; it goes with `archive`. Never throws.
StepResult CompressToScratch(const std::filesystem::path& source,
                             const std::filesystem::path& wanted, const std::string& password,
                             LogSink& log, std::optional<TemporaryFile>& archive);

// Encoded-block file back to `output`, unzipped when `compressed` is set (through
// "<output>.~tmp", removed on every path out). Never throws.
StepResult DecodeFile(const std::filesystem::path& block, const std::filesystem::path& output,
                      bool compressed, const std::string& password, LogSink& log);

}  // namespace vel::engine
