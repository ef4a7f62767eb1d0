/*
 * Holds the window-less models behind the Build Package, password and extract dialogs. Each button
 * or menu action edits the model's public fields, and each check returns empty to let the dialog
 * close or else the text of its error box. In BuildOptionsModel the refresh flag decides which
 * rows are cut: while not refreshing, carried rows can take no encryption mark and are not checked
 * for access. PasswordModel trims both fields to 14 UTF-8 characters as they are set, and
 * ExtractOptionsModel::ok may create the chosen folder before it compares it with the program's
 * folder.
 */
#include "packaging/build_dialogs.h"

#include <system_error>

#include "engine/text_util.h"
#include "packaging/safe_extraction.h"

namespace fs = std::filesystem;

namespace vel::packaging {

std::string BuildOptionsModel::firstColumnCaption() const {
    // The caption depends only on whether any password text is held, not on which rows are marked
    // for encryption.
    return password.empty() ? "Selected files will be compressed"
                            : "Selected files will be compressed (password protection enabled)";
}

void BuildOptionsModel::compressAllButton() {
    compressAll();
}

// Unlike the pop-up compressNone, this also clears every encrypt mark, so no row keeps an encrypt
// mark that checkBuild would ignore because its row is not compressed.
void BuildOptionsModel::compressNoneButton() {
    for (BuildRow& row : rows) {
        row.compress = false;
        row.encrypt = false;
    }
}

void BuildOptionsModel::compressAll() {
    for (BuildRow& row : rows) {
        row.compress = true;
    }
}

void BuildOptionsModel::compressNone() {
    for (BuildRow& row : rows) {
        row.compress = false;
    }
}

void BuildOptionsModel::encryptAll() {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Cut rows get no encrypt mark, but every row, cut or not, is set to compress; with
        // refresh off and one carried row among three, all three compress and two encrypt.
        if (!isCut(i)) {
            rows[i].encrypt = true;
        }
        rows[i].compress = true;
    }
}

void BuildOptionsModel::encryptNone() {
    for (BuildRow& row : rows) {
        row.encrypt = false;
    }
}

std::string BuildOptionsModel::toggleEncrypt(std::size_t row) {
    // isCut reads rows.at, so a row index past the end throws std::out_of_range before anything is
    // changed.
    if (isCut(row)) {
        return kNotAvailableUnlessRefresh;
    }
    BuildRow& r = rows.at(row);
    r.encrypt = !r.encrypt;
    // Turning encryption on forces compression on; turning it off leaves the compress box as it
    // was.
    if (r.encrypt) {
        r.compress = true;
    }
    return {};
}

void BuildOptionsModel::choosePackageFile(const fs::path& chosen) {
    packageFileName = chosen.string();
    // The extension is compared case-insensitively: "pack.XMLP" is kept as is, "pack.zip" becomes
    // "pack.zip.xmlp" and "pack" becomes "pack.xmlp".
    if (engine::toLower(chosen.extension().string()) != ".xmlp") {
        packageFileName += ".xmlp";
    }
}

std::string BuildOptionsModel::checkBuild(
    const std::function<bool(const std::string&)>& fileExists) const {
    std::string missing;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // While refreshing every row must be reachable; otherwise cut rows are skipped because
        // their stored data go in unchanged. Each missing caption is listed on its own line.
        if ((refresh || !isCut(i)) && !fileExists(rows[i].caption)) {
            missing += "\n" + rows[i].caption;
        }
    }
    if (!missing.empty()) {
        return refresh ? "You have selected to refresh the files in the package.\nYou do not have "
                         "access to the following files.\n" +
                             missing +
                             "\nThe build process cannot continue unless you choose not to "
                             "refresh the files."
                       : "You do not have access to the following files.\n" + missing +
                             "\nThe build process cannot continue.";
    }
    // The password check runs only after every file passed the access check, and it lists only
    // uncut rows that are both compressed and marked to encrypt.
    if (password.empty()) {
        std::string encrypted;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].compress && !isCut(i) && rows[i].encrypt) {
                encrypted += "\n" + rows[i].caption;
            }
        }
        if (!encrypted.empty()) {
            return "You have selected to encrypt the following files in the package.\n" +
                   encrypted +
                   "\nYou have not entered a password.\nThe build process cannot continue.";
        }
    }
    return {};
}

// Only lead bytes are counted, so a multi-byte character is never split. For "héllo" with
// characters 2, the bytes are h, é (two bytes), l: at the l, count is already 2, so the result is
// the first three bytes, "hé". With characters 0, any non-empty text becomes empty.
std::string limitCharacters(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) {
                return text.substr(0, i);
            }
            ++count;
        }
    }
    return text;
}

PasswordModel::PasswordModel(std::string current, bool extractionMode)
    : extractionMode_(extractionMode) {
    setEnter(current);
    // In extraction mode the confirmation field stays empty, since ok() then checks nothing.
    if (!extractionMode) {
        setConfirm(current);
    }
}

void PasswordModel::setEnter(const std::string& text) {
    enter_ = limitCharacters(text, kMaxLength);
}

void PasswordModel::setConfirm(const std::string& text) {
    confirm_ = limitCharacters(text, kMaxLength);
}

std::string PasswordModel::ok() {
    if (!extractionMode_ && enter_ != confirm_) {
        // On a mismatch only the confirmation is cleared, so the user retypes just that field.
        confirm_.clear();
        return kPasswordNotConfirmed;
    }
    return {};
}

void PasswordModel::cancel() {
    enter_.clear();
    confirm_.clear();
}

std::string ExtractOptionsModel::ok(const fs::path& programFolder) {
    std::error_code ec;
    // The error_code overloads keep filesystem failures from throwing. A failed create_directories
    // is detected by checking for the directory again, not by its error code.
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            return "Extraction directory failure.\nThe directory : " + folder +
                   " does not exist and could not be created.\nPlease make sure that the path is "
                   "valid and that you have permissions to create directories in the specified "
                   "location.";
        }
    }
    // The separator is added only after the folder is known to exist, so the stored folder always
    // ends with one when this returns empty.
    folder = withTrailingSeparator(folder);
    bool fromRoot = false;
    for (std::size_t i = 0; i < rows.size() && i < checked.size(); ++i) {
        // fromRoot becomes true when any checked identifier has no folder below the root, that is,
        // when that file would land straight in the chosen folder. Rows without a matching checked
        // entry count as unchecked.
        fromRoot = fromRoot || (checked[i] && folderBelowRoot(rows[i]).empty());
    }
    // Both sides get a trailing separator, lexical normalisation and lower case before the
    // comparison, so spellings that differ only in case or in "." segments still match. The
    // refusal applies when folder names are off, or when some file would go to the root anyway.
    if ((!useFolderNames || fromRoot) &&
        engine::toLower(fs::path(folder).lexically_normal().string()) ==
            engine::toLower(fs::path(withTrailingSeparator(programFolder.string()))
                                .lexically_normal()
                                .string())) {
        return "Extraction directory failure.\nThe Velmora system directory : " + folder +
               " cannot be used as the extract path.";
    }
    return {};
}

}  // namespace vel::packaging
