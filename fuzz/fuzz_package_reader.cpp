// The package reader behind verify and extract on arbitrary bytes: neither may crash, the two
// must agree (extract never writes a file that verify calls damaged), nothing is written
// outside the destination, and reading the file entry by entry decides as the open package does
// whenever it does not leave the package to the opener.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "editor/document_session.h"
#include "engine/file_io.h"
#include "engine/log_sink.h"
#include "packaging/extract_command.h"
#include "packaging/package_entries.h"
#include "packaging/package_verifier.h"

namespace {

namespace fs = std::filesystem;
using namespace vel;

// Answers No to every prompt, so nothing waits on a user.
class SilentMessages : public platform::UserMessages {
  public:
    platform::MessageAnswer show(platform::MessageKind, std::string_view,
                                 platform::MessageButtons) override {
        return platform::MessageAnswer::No;
    }
};

// Both choosers return nullopt, as if the user cancelled.
class NoFiles : public platform::FileChooser {
  public:
    std::optional<fs::path> chooseOpenFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }
    std::optional<fs::path> chooseSaveFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }
};

// Reports that no source view exists.
class NoSourceView : public editor::DocumentViews {
  public:
    bool hasSourceView() const override { return false; }
};

// run returns false without touching the model.
class NoDialog : public packaging::ExtractOptionsDialog {
  public:
    bool run(packaging::ExtractOptionsModel&) override { return false; }
};

// Always supplies "password", the same text passed to verifyOpenPackage below, so verify and
// extract read with one password.
class FixedPassword : public packaging::PasswordDialog {
  public:
    std::optional<std::string> askExtractionPassword() override { return "password"; }
};

// No program is found for any path, and start does nothing.
class NoPrograms : public packaging::AssociatedPrograms {
  public:
    std::optional<std::string> programFor(const fs::path&) override { return std::nullopt; }
    void start(const std::string&, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The folder name carries the process id, so parallel fuzzer processes keep apart; static
    // means it is computed once per process.
    static const fs::path folder =
        fs::temp_directory_path() / ("vel-fuzz-reader-" + std::to_string(getpid()));
    // Clearing the folder each call means the final directory check sees only this input's files.
    fs::remove_all(folder);
    // Only dest and streamed are created under area, which the last check relies on.
    fs::create_directories(folder / "program");
    fs::create_directories(folder / "area" / "dest");
    fs::create_directories(folder / "area" / "streamed");
    const fs::path package = folder / "package.xmlp";
    engine::writeWholeFile(package, std::string_view(reinterpret_cast<const char*>(data), size));

    platform::VelpackSettings settings;
    SilentMessages messages;
    NoFiles files;
    NoSourceView views;
    editor::DocumentSession session(folder / "program", settings, messages, files, views);
    const packaging::PackageStreamOptions streamOptions{folder / "program" / "~tmp",
                                                        !settings.normalize};
    std::vector<packaging::PackageEntry> streamed;
    // The file is read entry by entry before any opening; the callback returns true to go on and
    // keeps a copy of each entry.
    const packaging::PackageStreamResult streaming = packaging::streamPackageEntries(
        package, streamOptions, true, [&](const packaging::PackageEntry& entry) {
            streamed.push_back(entry);
            return true;
        });
    // When the opener refuses or ends in another state, streaming must not have succeeded; an
    // exception from the open ends this input quietly.
    try {
        if (!session.OpenDocumentFile(package) ||
            session.state() != editor::DocumentState::OpenedPackage) {
            if (streaming.streamed) {
                __builtin_trap();  // read entry by entry what the opener refuses
            }
            return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }
    // The two readings must match field by field; dataFile is compared only by whether each is
    // empty.
    if (streaming.streamed) {
        const packaging::PackageReading reading = packaging::readPackageEntries(session);
        if (streaming.problem != reading.problem || streamed.size() != reading.entries.size()) {
            __builtin_trap();
        }
        for (std::size_t i = 0; i < streamed.size(); ++i) {
            const packaging::PackageEntry& a = streamed[i];
            const packaging::PackageEntry& b = reading.entries[i];
            if (a.key != b.key || a.identifier != b.identifier || a.blockName != b.blockName ||
                a.mark != b.mark || a.fixity != b.fixity || a.problem != b.problem ||
                a.listed != b.listed || a.dataFile.empty() != b.dataFile.empty() ||
                a.dataSize != b.dataSize) {
                __builtin_trap();  // the two readings decide differently
            }
        }
    }
    // Counts the files verify calls ok; this is the ceiling for what extract may write.
    std::size_t sound = 0;
    packaging::verifyOpenPackage(session, "password",
                                 [&](const packaging::VerifiedFile& f) { sound += f.ok ? 1 : 0; });

    engine::NullLog log;
    NoDialog dialog;
    FixedPassword password;
    NoPrograms programs;
    // keepPaths is set before extracting, and openExtracted is false so nothing is launched.
    settings.keepPaths = true;
    settings.openExtracted = false;
    packaging::ExtractFilesCommand extract(session, settings, messages, log, dialog, password,
                                           programs);
    engine::NameValueList selection;
    // Every embedded name and value is selected, so extraction covers the whole package.
    for (const auto& pair : session.embedded.names) {
        selection.add(pair.name, pair.value);
    }
    const packaging::ExtractSummary summary =
        extract.extractSelection(selection, (folder / "area" / "dest").string());
    if (summary.extracted > sound) {
        __builtin_trap();  // extract wrote a file that verify called damaged
    }
    // A result must exist exactly when streaming succeeded, and its extracted and failed counts
    // must equal those from the open package.
    const std::optional<packaging::ExtractSummary> fromFile = extract.extractPackageFile(
        package, streamOptions, std::nullopt, [](const std::string&) {},
        (folder / "area" / "streamed").string());
    if (fromFile.has_value() != streaming.streamed ||
        (fromFile &&
         (fromFile->extracted != summary.extracted || fromFile->failed != summary.failed))) {
        __builtin_trap();  // extracting from the file differs from extracting the open package
    }
    // Anything under area other than dest and streamed counts as a write outside the destination.
    for (const auto& entry : fs::directory_iterator(folder / "area")) {
        if (entry.path().filename() != "dest" && entry.path().filename() != "streamed") {
            __builtin_trap();  // something was written outside the destination
        }
    }
    return 0;
}
