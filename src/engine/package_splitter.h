#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/name_value_list.h"
#include "platform/user_messages.h"

namespace vel::engine {

// The embedded-data map (file key → temporary data file) and embedded-name map (file key →
// identifier) of an opened package, with the copies kept during a refreshing build.
struct EmbeddedFiles {
    NameValueList data;
    NameValueList names;
    NameValueList savedData;
    NameValueList savedNames;
};

inline constexpr std::string_view kPackageCorrupted =
    "Package extraction failed - Package Corrupted.";

// SplitPackage stopped because its caller asked it to; the data files it had made are gone.
class SplitCancelled : public VelError {
  public:
    SplitCancelled() : VelError("Package extraction stopped - user requested cancel.") {}
};

// Opens a built package without loading it: each entry's encoded block goes to its own
// temporary data file ("~WRTMP", "~WRTMP1", ... in `tempFolder`) and `definition` receives the
// package text, with CR LF line ends, in which each data element holds a line break and an
// include comment naming the entry's new file key. `message` tells the outcome. Failures that
// the table of outcomes marks as such throw VelError carrying the message; a temporary file
// that cannot be created is shown through `messages`. `cancelRequested`, when given, is asked
// before each entry; a yes removes the data files made so far, empties both maps and throws
// SplitCancelled.
void SplitPackage(const std::filesystem::path& package, const std::filesystem::path& tempFolder,
                  std::string& definition, EmbeddedFiles& files, platform::UserMessages& messages,
                  std::string& message, const std::function<bool()>& cancelRequested = {});

class TextStream;

// How scanPackageText hands on what it finds: `entry` is told of each entry start tag, `text`
// receives the definition's text piece by piece (line ends as the file has them), and `block` is
// called at the first byte of each data element's content with the identifier its entry records; it
// consumes the content and the data end tag, and returns the key that the definition's include
// comment names.
struct PackageTextScan {
    std::function<void()> entry;  // at each entry start tag, before its text; may be empty
    std::function<void(std::string_view)> text;
    std::function<std::string(TextStream&, std::string)> block;
};

// The one scan of a package's text that SplitPackage and the streaming readers share, so that
// all of them find the same data blocks under the same names.
void scanPackageText(InputFile& input, bool veo, const PackageTextScan& scan);

// Bookkeeping of the temporary data files around a build and between documents.
void SaveEmbeddedFiles(EmbeddedFiles& files);
void RestoreEmbeddedFiles(EmbeddedFiles& files);
void DeleteEmbeddedTempFiles(const EmbeddedFiles& files);
void DeleteSavedTempFiles(EmbeddedFiles& files);

// Whether a file is one of the splitter's temporary data files (its name starts "~WRTMP").
bool isTemporaryDataFile(const std::filesystem::path& path);

}  // namespace vel::engine
