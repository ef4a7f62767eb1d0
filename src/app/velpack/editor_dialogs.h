/*
 * Declares the Qt windows that answer the structure editor's requests for text, comments,
 * name/value pairs, element choices and files. TTextForm is one long-lived text window whose
 * placement survives between runs. QtEditorDialogs implements the editor interface: it keeps that
 * window and a comment window for reuse and builds the others per call.
 */
#pragma once

#include <QDialog>
#include <QWidget>

#include "editor/structure_editor.h"
#include "platform/settings_store.h"

class QPlainTextEdit;

namespace vel::app {

// The text entry window TTextForm: kept for the whole run, its geometry saved in the settings.
class TTextForm : public QDialog {
    Q_OBJECT

  public:
    TTextForm(QWidget* parent, platform::SettingsStore& settings);
    std::optional<std::string> ask(const std::string& text);
    QPlainTextEdit* editor() const { return text_; }

  private:
    // Read and written on every ask, so the store must outlive the window.
    platform::SettingsStore& settings_;
    QPlainTextEdit* text_;
};

// The Structure tab's small dialogs as Qt windows.
class QtEditorDialogs : public editor::EditorDialogs {
  public:
    QtEditorDialogs(QWidget* parent, platform::SettingsStore& settings);
    ~QtEditorDialogs() override;

    std::optional<std::string> askText(const std::string& text) override;
    std::optional<std::string> askComment(const std::string& text) override;
    std::optional<std::pair<std::string, std::string>> askProcessingInstruction(
        const std::string& target, const std::string& data) override;
    std::optional<std::pair<std::string, std::string>> askAttribute(
        const std::string& name, const std::string& value) override;
    std::optional<std::string> chooseElement(const std::vector<std::string>& rows,
                                             const std::string& prompt) override;
    std::optional<std::vector<std::filesystem::path>> chooseFiles(
        bool several, const std::filesystem::path& folder) override;
    std::optional<std::vector<std::size_t>> chooseFilesToRemove(
        const std::vector<std::string>& rows, const std::vector<std::size_t>& checked) override;

  private:
    std::optional<std::pair<std::string, std::string>> askPair(
        const QString& caption, const QString& nameLabel, const QString& valueLabel,
        const QString& blankRefusal, const std::string& name, const std::string& value);
    // Parent of the per-call windows and file choosers. The removal window's Help button calls
    // showHelp on it.
    QWidget* parent_;
    TTextForm* text_;
    QDialog* comment_;
};

}  // namespace vel::app
