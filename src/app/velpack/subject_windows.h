#pragma once

#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/subject_tree.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vel::app {

// Fills a tree widget from subject items, and back.
void fillSubjectTree(QTreeWidget* tree, const std::vector<metadata::SubjectItem>& items);
std::vector<metadata::SubjectItem> subjectTreeItems(const QTreeWidget* tree);
// The texts of an item and its ancestors, from the top level down.
std::vector<std::string> subjectChain(const QTreeWidgetItem* item);

// Picks subjects of a vocabulary and puts their paths into a custom subject field.
class TSubjTree : public QDialog {
    Q_OBJECT

  public:
    TSubjTree(QWidget* parent, std::filesystem::path programFolder,
              platform::UserMessages& messages);

    // False when the vocabulary could not be read (the error already shown).
    // `reportMissing` false: a vocabulary that is not there leaves the tree empty, silently.
    bool LoadVocabulary(const std::string& name, bool reportMissing = true);
    void setTarget(QLineEdit* field) { target_ = field; }
    // The vocabulary to remember: empty after "Close".
    const std::string& vocabulary() const { return vocabulary_; }
    QLineEdit* pathField() const { return path_; }
    QTreeWidget* tree() const { return tree_; }

  private:
    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    std::string vocabulary_;
    QLineEdit* target_ = nullptr;
    QLineEdit* path_ = nullptr;
    QComboBox* vocabularies_ = nullptr;
    QTreeWidget* tree_ = nullptr;
};

// The "..." button of a metadata grid: the selector on `vocabulary`, filling `target`; the
// vocabulary it reports on closing becomes the new setting. It does not open when the
// remembered vocabulary cannot be read.
void runSubjectSelector(QWidget* parent, const std::filesystem::path& programFolder,
                        platform::UserMessages& messages, QLineEdit* target,
                        std::string& vocabulary);

// Creates and edits subject tree files.
class TStm : public QDialog {
    Q_OBJECT

  public:
    TStm(QWidget* parent, std::filesystem::path programFolder, platform::UserMessages& messages,
         platform::FileChooser& files);

    QTreeWidget* tree() const { return tree_; }
    // What a drop does: `branch` goes just before `target`, at its level; nothing moves when
    // there is no target or the target lies inside the branch. True when it moved.
    static bool moveBranch(QTreeWidget* tree, QTreeWidgetItem* branch, QTreeWidgetItem* target);
    bool changed() const { return changed_; }
    QString statusText() const;

    void New1Click();
    void Open1Click();
    void Save1Click();
    void SaveAs1Click();
    void AddItem1Click();
    void AddSubitem1Click();
    void Delete1Click();
    void Rename2Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool askToSave();
    bool writeTo(const std::filesystem::path& path);
    void setChanged(bool changed);
    void updateStatus();
    void addAndEdit(QTreeWidgetItem* parent);

    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
    std::filesystem::path current_;
    QString defaultCaption_;
    bool changed_ = false;
    bool shown_ = false;
    QTreeWidget* tree_ = nullptr;
    QLabel* status_ = nullptr;
    QAction* save_ = nullptr;
    QAction* sorted_ = nullptr;
    QAction* full_ = nullptr;
};

}  // namespace vel::app
