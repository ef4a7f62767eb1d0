#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/document_session.h"
#include "engine/log_sink.h"
#include "engine/name_value_list.h"
#include "packaging/build_dialogs.h"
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

    // On while the extract command asks for its password.
    bool extractionPasswordMode() const { return passwordMode_; }

  private:
    void folderFailure(const std::string& folder);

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
