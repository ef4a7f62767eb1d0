#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/document_session.h"
#include "engine/log_sink.h"
#include "packaging/build_dialogs.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

namespace vel::packaging {

// Build choices of the embedded-data map's pairs.
inline constexpr int kKeepEncoded = -1;
inline constexpr int kStorePlain = 0;
inline constexpr int kCompress = 1;
inline constexpr int kCompressProtected = 2;

// Free space and volume identity, replaceable so that the disk-space rule can be tested.
struct DiskQueries {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace;
    // Two paths are on one drive when this gives the same answer for both.
    std::function<std::filesystem::path(const std::filesystem::path&)> volumeOf;
};
DiskQueries systemDisks();

// Told before each file is encoded, so a window can show "file n of N" and the bytes.
class BuildProgress {
  public:
    virtual ~BuildProgress() = default;
    virtual void encodingFile(std::size_t number, std::size_t total,
                              const std::filesystem::path& file, std::uint64_t bytesDone,
                              std::uint64_t bytesTotal) = 0;
};

// The Build Package command on the open definition: checks, file keys, the options dialog,
// the disk-space rule, encoding, the builder, and the reopening of the new package.
class PackageBuildCommand {
  public:
    PackageBuildCommand(editor::DocumentSession& session, platform::VelpackSettings& settings,
                        platform::UserMessages& messages, platform::FileChooser& files,
                        engine::LogSink& log, BuildOptionsDialog& dialog);

    // Writes the metadata grid into PackageMetadata before a native build (the grid's owner
    // sets it).
    std::function<void()> applyPackageMetadata;
    DiskQueries disks;
    BuildProgress* progress = nullptr;
    // Off for scripts, which have no editor to show the new package in.
    bool reopenAfterBuild = true;
    // A window shows an error box and keeps the same lines in its log; where the messages and
    // the log reach one reader (a terminal), the lines are told once, by the message.
    bool logShownErrors = true;

    // The command; true when a package was built and opened.
    bool buildPackage();
    // Keys, include comments and the dialog; false when the build may not go on.
    bool SetUpFileIdentifiers();

    // "&Cancel Build": the batch build polls it between files.
    void cancelBuild() { cancelFlag_ = true; }
    bool cancelRequested() const { return cancelFlag_; }
    // The build password stays in memory only; the window clears it when it closes.
    const std::string& buildPassword() const { return buildPassword_; }
    void clearPassword();
    // The batch build sets both: its password becomes the build password, and each run starts
    // with the cancel flag down.
    void setBuildPassword(std::string password) {
        clearPassword();
        buildPassword_ = std::move(password);
    }
    void resetCancel() { cancelFlag_ = false; }
    ~PackageBuildCommand() { clearPassword(); }

    // The build choice of a key of the embedded-data map (kStorePlain when none was made).
    int choiceOf(const std::string& key) const;

  private:
    void applyRowChoice(const BuildRow& row, pugi::xml_node entry);
    bool fail(const std::string& line, const std::string& file = {});
    bool isAlreadyEncoded(const std::string& path) const;
    // Puts the maps back after a failed or cancelled build and removes the encoded-block files
    // of this build that no map names any longer.
    void restore();
    void recordFixity();
    bool checkDiskSpace(const std::filesystem::path& package);
    bool encodeFiles();

    editor::DocumentSession& session_;
    platform::VelpackSettings& settings_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
    engine::LogSink& log_;
    BuildOptionsDialog& dialog_;
    std::string buildPassword_;
    bool cancelFlag_ = false;
    std::unordered_map<std::string, int> choices_;  // lower-cased key → choice
    std::unordered_map<std::string, pugi::xml_node> entryByKey_;
    std::vector<std::filesystem::path> encodedThisBuild_;
};

}  // namespace vel::packaging
