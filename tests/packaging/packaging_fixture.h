/*
 * Test doubles and a Workbench that wires an editor session to the build and extract commands over
 * a temporary program folder. Each scripted dialog records what it was shown and answers through
 * an optional callback, so tests can script choices or cancellation. Workbench copies the DTD and
 * the two default templates into the program folder, then creates the session and the two commands
 * that share it. Tests start a package with newPackage, add files with addFiles, and inspect the
 * log with logHas or logContains.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/document_session.h"
#include "editor/structure_editor.h"
#include "engine/log_sink.h"
#include "engine/package_sniffer.h"
#include "packaging/build_command.h"
#include "packaging/extract_command.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace vel::test {

class ScriptedBuildOptions : public packaging::BuildOptionsDialog {
  public:
    // Sets the choices; returning false is Cancel. Without one, OK with the rows as they are.
    std::function<bool(packaging::BuildOptionsModel&)> answer;
    std::vector<packaging::BuildRow> shownRows;
    std::string shownFileName;
    bool run(packaging::BuildOptionsModel& model) override {
        shownRows = model.rows;
        shownFileName = model.packageFileName;
        // Shown rows and the file name are captured before the answer runs, so tests see what the
        // dialog was given, not what was chosen.
        return answer ? answer(model) : true;
    }
};

class ScriptedExtractOptions : public packaging::ExtractOptionsDialog {
  public:
    std::function<bool(packaging::ExtractOptionsModel&)> answer;
    bool run(packaging::ExtractOptionsModel& model) override {
        // Unlike the build dialog, the extract dialog's default is Cancel.
        return answer ? answer(model) : false;
    }
};

class ScriptedPassword : public packaging::PasswordDialog {
  public:
    std::optional<std::string> password;
    int asked = 0;
    // Counts every request; with no password set it returns nullopt.
    std::optional<std::string> askExtractionPassword() override {
        ++asked;
        return password;
    }
};

class RecordedPrograms : public packaging::AssociatedPrograms {
  public:
    std::optional<std::string> program;
    std::vector<std::string> started;
    std::optional<std::string> programFor(const std::filesystem::path&) override { return program; }
    void start(const std::string& p, const std::string& quoted) override {
        // Records the program and the quoted argument as one space-joined string instead of
        // starting anything.
        started.push_back(p + " " + quoted);
    }
};

// A program folder, an editor session on it, and the build and extract commands with scripted
// dialogs.
struct Workbench {
    TempDir dir;
    // Declared after dir, so dir already exists when program is derived from it.
    std::filesystem::path program = dir / "prog";
    platform::VelpackSettings settings;
    ScriptedMessages messages;
    ScriptedFiles files;
    editor::DocumentViews views;
    engine::StringListLog log;
    ScriptedBuildOptions buildDialog;
    ScriptedExtractOptions extractDialog;
    ScriptedPassword password;
    RecordedPrograms programs;
    // The session is declared before the commands, so it is built first and destroyed last,
    // outliving the commands that hold a reference to it.
    std::unique_ptr<editor::DocumentSession> session;
    std::unique_ptr<packaging::PackageBuildCommand> build;
    std::unique_ptr<packaging::ExtractFilesCommand> extract;

    Workbench() {
        std::filesystem::create_directories(program / "templates");
        std::filesystem::copy_file(std::filesystem::path(VEL_SOURCE_DATA_DIR) / "vers.dtd",
                                   program / "vers.dtd");
        for (const char* name : {"xmlpkg.xmlt", "versrec.xmlt"}) {
            std::filesystem::copy_file(
                std::filesystem::path(VEL_SOURCE_DATA_DIR) / "templates" / name,
                program / "templates" / name);
        }
        settings.buildPath = (dir / "out").string();
        std::filesystem::create_directories(dir / "out");
        session =
            std::make_unique<editor::DocumentSession>(program, settings, messages, files, views);
        build = std::make_unique<packaging::PackageBuildCommand>(*session, settings, messages,
                                                                 files, log, buildDialog);
        extract = std::make_unique<packaging::ExtractFilesCommand>(
            *session, settings, messages, log, extractDialog, password, programs);
    }

    // File > New > "Create Package" from the kind's default template.
    void newPackage(bool veo) {
        const auto path = program / "templates" / (veo ? "versrec.xmlt" : "xmlpkg.xmlt");
        // The new-document state must be set before the template is opened as a copy, so saving
        // does not overwrite the template.
        session->startNewDocument(editor::DocumentState::NewPackage, veo);
        ASSERT_TRUE(session->OpenDocumentFile(path, editor::DocumentSession::OpenAs::TemplateCopy));
    }

    void addFiles(const std::vector<std::filesystem::path>& paths) {
        // Scripts a single file-chooser answer holding every path, then runs the structure
        // editor's add-files command.
        ScriptedDialogs dialogs;
        dialogs.files.push_back(paths);
        editor::StructureEditor editor(*session, messages, dialogs, log);
        ASSERT_TRUE(editor.addFiles());
    }

    // Exact match on a whole log line, whereas logContains matches any substring.
    bool logHas(std::string_view line) const {
        for (const std::string& l : log.lines()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
    bool logContains(std::string_view part) const {
        for (const std::string& l : log.lines()) {
            if (l.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace vel::test
