#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <set>

#include "editor/document_session.h"
#include "engine/log_sink.h"
#include "engine/name_value_list.h"
#include "packaging/build_dialogs.h"
#include "packaging/package_entries.h"
#include "packaging/safe_extraction.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

namespace vel::packaging {

// The program the desktop associates with a file's type, and starting it.
class AssociatedPrograms {
  public:
    virtual ~AssociatedPrograms() = default;
    virtual std::optional<std::string> programFor(const std::filesystem::path& file) = 0;
    virtual void start(const std::string& program, const std::string& quotedPath) = 0;
};

struct ExtractSummary {
    std::size_t extracted = 0;
    std::size_t failed = 0;
    // The command ended before its files: cancelled, or a folder or password problem.
    bool ended = false;
    // A file would have been written over one of `protectedInputs`: nothing was written.
    bool refused = false;
    std::string refusal;
    // The protected files that the password given could not open, by output name.
    std::vector<std::string> wrongPassword;
};

// The Extract Files command on the open package: the selection, the marks, the password, the
// folder checks and each file decoded into the destination. One file's failure never stops
// the others. Identifiers come from the package: a file is only ever written below the
// destination, under a plain file name, never through a symbolic link, and put in place whole.
class ExtractFilesCommand {
  public:
    ExtractFilesCommand(editor::DocumentSession& session, platform::VelpackSettings& settings,
                        platform::UserMessages& messages, engine::LogSink& log,
                        ExtractOptionsDialog& dialog, PasswordDialog& password,
                        AssociatedPrograms& programs);

    // Polled between files (Ctrl-C of a script); a yes ends the command there.
    std::function<bool()> stopRequested;
    // Files the command reads besides the package's data (the package itself, a password
    // file): no extracted file may take their place, under whatever name.
    std::vector<std::filesystem::path> protectedInputs;

    ExtractSummary extractFiles();
    // The steps after the dialog: `selection` is file key = identifier.
    ExtractSummary extractSelection(const engine::NameValueList& selection,
                                    std::string destination);

    // The same for a package file that is not open, read entry by entry so that memory does
    // not grow with the number of entries: every file, or the first of each identifier in
    // `wanted` (`missing` is told of those the package lacks). nullopt, before anything is
    // written or logged, when the package must be opened to be read as extraction reads it.
    std::optional<ExtractSummary> extractPackageFile(
        const std::filesystem::path& package, const PackageStreamOptions& options,
        const std::optional<std::set<std::string>>& wanted,
        const std::function<void(const std::string&)>& missing, std::string destination);

    // On while the extract command asks for its password.
    bool extractionPasswordMode() const { return passwordMode_; }

    // One file to extract: its key, identifier, marks and where it goes.
    struct Selected {
        std::string key;
        std::string identifier;
        int mark = kNotExtractable;
        const PackageEntry* entry = nullptr;
        ExtractTarget target;
    };

  private:
    // What is known of the selection before anything is written.
    struct SelectionFacts {
        std::size_t count = 0;
        std::string problem;  // the package's own
        bool needsPassword = false;
        std::string refusal;  // a target that is one of the command's inputs
    };
    // Each selected file in order; `each` answers false to stop.
    using EachSelected = std::function<bool(Selected&)>;
    using ForEachSelected = std::function<void(const EachSelected&)>;

    void folderFailure(const std::string& folder);
    SelectionFacts factsOf(const std::string& destination, std::string problem,
                           const ForEachSelected& forEach) const;
    ExtractSummary extractFrom(const std::string& destination, const std::string& packageName,
                               const SelectionFacts& facts, const ForEachSelected& forEach);

    editor::DocumentSession& session_;
    platform::VelpackSettings& settings_;
    platform::UserMessages& messages_;
    engine::LogSink& log_;
    ExtractOptionsDialog& dialog_;
    PasswordDialog& password_;
    AssociatedPrograms& programs_;
    bool passwordMode_ = false;
};

}  // namespace vel::packaging
