#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vel::packaging {

// One row of the Build Package dialog: a file of the definition and its choices.
struct BuildRow {
    std::string caption;    // the path the checks test
    std::string reference;  // the included-files list reference
    std::string namePair;   // "key=identifier" for a file of the opened package, else empty
    std::string dataPair;   // "key=data file"
    std::string key;
    bool compress = true;  // the row's check box
    bool encrypt = false;  // the "Encrypt" column
    // A file of the opened package; its stored data go in unchanged unless refreshing.
    bool carried() const { return !namePair.empty(); }
};

inline constexpr const char* kNotAvailableUnlessRefresh =
    "This option is not available on this file unless performing a refresh of files.";

// What the Build Package dialog holds and checks, without a window: the window shows it and
// calls these for its buttons and menu items. A refusal comes back as the error box's text.
class BuildOptionsModel {
  public:
    std::vector<BuildRow> rows;
    std::string packageFileName;
    std::string password;
    bool refresh = true;

    // Cut rows are shown greyed: carried files while not refreshing.
    bool isCut(std::size_t row) const { return !refresh && rows.at(row).carried(); }
    std::string firstColumnCaption() const;

    void compressAllButton();   // "Compress &All"
    void compressNoneButton();  // "Compress &None": also clears every "Encrypt"
    void compressAll();         // pop-up "Compress all"
    void compressNone();        // pop-up "Compress none": the marks stay
    void encryptAll();          // "&Encryption" and pop-up "Encrypt All"
    void encryptNone();
    // Pop-up "Encrypt" and a row's double-click; empty, or the error text for a cut row.
    std::string toggleEncrypt(std::size_t row);
    bool popupEncryptChecked(std::size_t row) const { return rows.at(row).encrypt; }
    bool popupEncryptEnabled(std::optional<std::size_t> row) const {
        return row && *row < rows.size() && !isCut(*row);
    }
    // The save dialog's choice, with ".xmlp" added when it has another extension.
    void choosePackageFile(const std::filesystem::path& chosen);

    // "&Build": empty when the dialog may close with OK, else the error box's text.
    std::string checkBuild(const std::function<bool(const std::string&)>& fileExists) const;
};

// The password dialog's state: two fields of at most 14 characters and the extraction mode, in
// which only the first field counts.
class PasswordModel {
  public:
    static constexpr std::size_t kMaxLength = 14;

    explicit PasswordModel(std::string current = {}, bool extractionMode = false);

    // Typed text beyond 14 characters (not bytes) is cut off, as the fields stop there.
    void setEnter(const std::string& text);
    void setConfirm(const std::string& text);
    const std::string& enter() const { return enter_; }
    const std::string& confirm() const { return confirm_; }
    bool extractionMode() const { return extractionMode_; }
    bool mask = true;

    // "&OK": empty to close, else the error text (the confirmation field is cleared then).
    std::string ok();
    // "&Cancel" clears both fields.
    void cancel();

  private:
    std::string enter_;
    std::string confirm_;
    bool extractionMode_ = false;
};

inline constexpr const char* kPasswordNotConfirmed =
    "Password not confirmed, please enter password again.";

// Cuts UTF-8 text after `characters` characters.
std::string limitCharacters(const std::string& text, std::size_t characters);

// The extract dialog's state and its "&Ok" check.
class ExtractOptionsModel {
  public:
    std::vector<std::string> rows;  // the identifiers
    std::vector<bool> checked;
    std::string folder;
    bool showDialog = true;
    bool saveAsDefault = false;
    bool useFolderNames = true;
    bool openOnExtract = false;

    void selectAll() { checked.assign(rows.size(), true); }
    void selectNone() { checked.assign(rows.size(), false); }
    // Creates the folder when missing and refuses the program's own folder where files could
    // land straight in it. Empty when the dialog may close (the folder then ends with a
    // separator), else the error box's text.
    std::string ok(const std::filesystem::path& programFolder);
};

// The dialogs that the build and extract commands drive. Each returns false on Cancel.
class BuildOptionsDialog {
  public:
    virtual ~BuildOptionsDialog() = default;
    // Closes with OK only after checkBuild passed.
    virtual bool run(BuildOptionsModel& model) = 0;
};

class ExtractOptionsDialog {
  public:
    virtual ~ExtractOptionsDialog() = default;
    virtual bool run(ExtractOptionsModel& model) = 0;
};

class PasswordDialog {
  public:
    virtual ~PasswordDialog() = default;
    // In extraction password mode: one field, no confirmation. nullopt on Cancel.
    virtual std::optional<std::string> askExtractionPassword() = 0;
};

}  // namespace vel::packaging
