#pragma once

#include <filesystem>
#include <memory>

#include "cli/cli_context.h"
#include "editor/document_session.h"
#include "packaging/package_entries.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

namespace vel::cli {

// An editor session without windows, opening files as the editor's Open does; its messages go
// to standard error, in front of each the file it concerns.
class EditorHost {
  public:
    virtual ~EditorHost() = default;
    virtual editor::DocumentSession& session() = 0;
    virtual platform::VelpackSettings& settings() = 0;
    virtual platform::UserMessages& messages() = 0;
    virtual platform::FileChooser& files() = 0;
    // False (after saying why) for a file the editor would not open as it stands.
    virtual bool open(const std::filesystem::path& path, CliContext& context) = 0;
};

std::unique_ptr<EditorHost> makeEditorHost(CliContext& context);

// Reading a package file entry by entry as the editor would read it once opened: its scratch
// folder and its whitespace rule.
packaging::PackageStreamOptions packageStreamOptions(const CliContext& context);

}  // namespace vel::cli
