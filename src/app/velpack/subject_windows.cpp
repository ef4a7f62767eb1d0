/*
 * Provides two dialogs over subject trees held as nested items. The selector loads a named
 * vocabulary file from the program folder's lists directory and writes a colon-joined subject path
 * into a target line edit. The manager creates, opens, edits, reorders and saves tree files. Both
 * convert between widget items and nested subject items with the stack-based fillSubjectTree and
 * subjectTreeItems, and name an item by its subjectChain joined with a separator. The manager
 * tracks unsaved edits in changed_, which also enables Save, and asks before New, Open or closing
 * throws them away; its first show starts a fresh tree.
 */
#include "app/velpack/subject_windows.h"

#include <functional>

#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/icons.h"
#include "engine/errors.h"
#include "metadata/folder_listing.h"
#include "metadata/package_metadata.h"

namespace fs = std::filesystem;

namespace vel::app {

namespace {

// The manager's tree: a dragged branch goes just before the item it is dropped on, at that
// item's level; a drop beside every item or onto the branch's own sub-items changes nothing.
class BranchTree : public QTreeWidget {
  public:
    // moved_ runs only after a drop has actually relocated a branch, so the owner can mark the
    // tree changed.
    BranchTree(QWidget* parent, std::function<void()> moved)
        : QTreeWidget(parent), moved_(std::move(moved)) {}

  protected:
    void dropEvent(QDropEvent* event) override {
        // Setting the action to ignore stops the base class from moving rows itself; the event is
        // still accepted, and moveBranch does the placing instead.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        // The dragged branch is the current item; the target is the item under the drop point, or
        // null over empty space.
        if (TStm::moveBranch(this, currentItem(), itemAt(event->position().toPoint()))) {
            moved_();
        }
    }

  private:
    std::function<void()> moved_;
};

}  // namespace

// Walks up from the target through its ancestors; meeting the branch means the target is the
// branch itself or lies inside it, and moving there would detach the branch from under itself.
bool TStm::moveBranch(QTreeWidget* tree, QTreeWidgetItem* branch, QTreeWidgetItem* target) {
    bool inside = false;
    for (QTreeWidgetItem* up = target; up && !inside; up = up->parent()) {
        inside = up == branch;
    }
    // A null target or branch, or a drop inside the branch, moves nothing, and the caller then
    // records no change.
    if (!target || !branch || inside) {
        return false;
    }
    // The branch is detached first, so the target's index read next counts the list without it.
    // Example: top level A, B, C, with A dropped on C: after taking A, C sits at index 1, A is
    // inserted at 1, giving B, A, C.
    if (QTreeWidgetItem* from = branch->parent()) {
        from->removeChild(branch);
    } else {
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(branch));
    }
    if (QTreeWidgetItem* to = target->parent()) {
        to->insertChild(to->indexOfChild(target), branch);
    } else {
        tree->insertTopLevelItem(tree->indexOfTopLevelItem(target), branch);
    }
    // The moved branch becomes current so the next action applies to it.
    tree->setCurrentItem(branch);
    return true;
}

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

namespace {

// File chooser filter in description|pattern pairs, with the tree extension written in upper case.
constexpr const char* kTreeFilter = "WRFD Tree file|*.WSTF|All|*.*";

// Depth-first, without recursion: a vocabulary file chooses its own depth.
void appendItems(QTreeWidget* tree, const std::vector<metadata::SubjectItem>& items) {
    // Pairs a subject item with the widget item it goes under; a null parent means the top level.
    struct Pending {
        const metadata::SubjectItem* item;
        QTreeWidgetItem* parent;
    };
    std::vector<Pending> stack;
    // Pushed last to first so that popping yields the first item first, keeping the file's order.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        stack.push_back({&*it, nullptr});
    }
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        // An item built with a parent or a tree is appended there, so siblings appear in the order
        // they pop.
        auto* made = next.parent ? new QTreeWidgetItem(next.parent) : new QTreeWidgetItem(tree);
        made->setText(0, toQString(next.item->text));
        // Every loaded item can be renamed in place.
        made->setFlags(made->flags() | Qt::ItemIsEditable);
        // Children are pushed in reverse, so they pop and are appended in their own order, before
        // the parent's later siblings.
        for (auto it = next.item->children.rbegin(); it != next.item->children.rend(); ++it) {
            stack.push_back({&*it, made});
        }
    }
}

}  // namespace

// Replaces the whole tree: every earlier item is deleted first.
void fillSubjectTree(QTreeWidget* tree, const std::vector<metadata::SubjectItem>& items) {
    tree->clear();
    appendItems(tree, items);
}

// Rebuilds nested subject items from the widget depth first with an explicit stack; only the
// column 0 text of each item is kept.
std::vector<metadata::SubjectItem> subjectTreeItems(const QTreeWidget* tree) {
    std::vector<metadata::SubjectItem> top;
    struct Pending {
        const QTreeWidgetItem* item;
        std::vector<metadata::SubjectItem>* into;
    };
    // Children are built into their parent's vector before the parent moves; reserve keeps
    // the addresses stable.
    std::vector<Pending> stack;
    top.reserve(tree->topLevelItemCount());
    // Top-level items are pushed last to first so the first pops first and lands first in top.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        stack.push_back({tree->topLevelItem(i), &top});
    }
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        next.into->push_back({toStdString(next.item->text(0)), {}});
        metadata::SubjectItem& made = next.into->back();
        // This has to come before the pushes below: the pending entries hold a pointer into this
        // very vector.
        made.children.reserve(next.item->childCount());
        for (int i = next.item->childCount() - 1; i >= 0; --i) {
            stack.push_back({next.item->child(i), &made.children});
        }
    }
    return top;
}

// Prepending each ancestor's text gives top-down order; a null item gives an empty chain. Example:
// C under B under A yields A, B, C.
std::vector<std::string> subjectChain(const QTreeWidgetItem* item) {
    std::vector<std::string> chain;
    for (; item != nullptr; item = item->parent()) {
        chain.insert(chain.begin(), toStdString(item->text(0)));
    }
    return chain;
}

// --- Subject Selector ------------------------------------------------------------------------

TSubjTree::TSubjTree(QWidget* parent, fs::path programFolder, platform::UserMessages& messages)
    : QDialog(parent), programFolder_(std::move(programFolder)), messages_(messages) {
    setObjectName("Tsubjtree");
    setWindowTitle("Subject Selector");
    setFixedSize(420, 460);
    auto* layout = new QVBoxLayout(this);
    path_ = new QLineEdit(this);
    path_->setObjectName("Edit1");
    path_->setAccessibleName("Subject");
    path_->setPlaceholderText("Double-click a subject below, or type one");
    layout->addWidget(path_);
    auto* group = new QGroupBox(" Vocabulary ", this);
    auto* groupLayout = new QHBoxLayout(group);
    vocabularies_ = new QComboBox(group);
    vocabularies_->setObjectName("ComboBox1");
    // Editable with NoInsert: a typed name can be loaded but is never added to the list.
    vocabularies_->setEditable(true);
    vocabularies_->setInsertPolicy(QComboBox::NoInsert);
    groupLayout->addWidget(vocabularies_);
    layout->addWidget(group);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("TreeView1");
    tree_->setHeaderHidden(true);
    // Items here cannot be edited; a double click picks a subject instead.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(tree_, 1);

    auto* buttons = new QHBoxLayout;
    // Each button gets a themed icon and is added left to right; autoDefault is off so that
    // pressing Enter, for instance to confirm a typed vocabulary, does not press Add or Replace.
    const auto button = [&](const char* name, const QString& text, const QString& hint,
                            const char* icon) {
        auto* made = new QPushButton(themedIcon(icon), text, this);
        made->setObjectName(name);
        made->setToolTip(hint);
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    QPushButton* add = button("AddButton", "Add", "Add to existing value", "list-add");
    QPushButton* replace = button("ReplaceButton", "Replace",
                                  "Replace current value with new value", "dialog-ok-apply");
    QPushButton* close = button("CloseButton", "Close", "Close", "window-close");
    QPushButton* exit = button("ExitButton", "Exit", "Exit", "application-exit");
    QPushButton* help = button("HelpButton", "Help", "Help", "help-contents");
    layout->addLayout(buttons);

    std::vector<std::string> names;
    // The box offers the vocabulary files found in the program folder's lists directory.
    metadata::ListFilesByExtension(programFolder_ / "lists", "wstf", names, messages_);
    {
        // The box's own change signals stay quiet while the list is filled.
        const QSignalBlocker blocker(vocabularies_);
        for (const std::string& name : names) {
            vocabularies_->addItem(toQString(name));
        }
    }
    // A vocabulary is loaded when one is chosen from the list or a typed name is confirmed
    // (Enter, or leaving the box), never on each keystroke: a half-typed name is no file.
    const auto loadTyped = [this] {
        const std::string text = toStdString(vocabularies_->currentText());
        // Confirming the name already loaded does nothing, so leaving the box does not read the
        // same file again.
        if (text != vocabulary_) {
            LoadVocabulary(text);
        }
    };
    connect(vocabularies_, &QComboBox::activated, this, loadTyped);
    connect(vocabularies_->lineEdit(), &QLineEdit::editingFinished, this, loadTyped);
    // The current item's chain, joined with ':', goes into the path field; with no current item
    // the field is cleared.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        const QTreeWidgetItem* item = tree_->currentItem();
        path_->setText(item ? toQString(metadata::joinSubjectChain(subjectChain(item), ":"))
                            : QString());
    });
    // Add appends the path to the target, after a comma unless the target is empty, and leaves the
    // dialog open for more.
    connect(add, &QPushButton::clicked, this, [this] {
        if (target_ != nullptr) {
            target_->setText(target_->text().isEmpty() ? path_->text()
                                                       : target_->text() + "," + path_->text());
            // setText does not emit textEdited, so it is emitted by hand for whatever listens to
            // user edits on the target.
            emit target_->textEdited(target_->text());
        }
    });
    // Replace overwrites the target and then closes with accept.
    connect(replace, &QPushButton::clicked, this, [this] {
        if (target_ != nullptr) {
            target_->setText(path_->text());
            emit target_->textEdited(target_->text());
        }
        accept();
    });
    // Close clears vocabulary_ so the caller keeps its remembered setting; Exit accepts and leaves
    // the loaded name to be remembered.
    connect(close, &QPushButton::clicked, this, [this] {
        vocabulary_.clear();
        reject();
    });
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    const fs::path helpFile = programFolder_ / help::kVelpackBook;
    connect(help, &QPushButton::clicked, this,
            [this, helpFile] { showHelpTopic(this, helpFile, help::kSubjectSelector); });
}

// The name is recorded and the tree emptied before any check, so a failed load still leaves
// vocabulary_ set to the name and an empty tree.
bool TSubjTree::LoadVocabulary(const std::string& name, bool reportMissing) {
    vocabulary_ = name;
    tree_->clear();
    {
        // Shows the name in the box without firing the box's own change signals.
        const QSignalBlocker blocker(vocabularies_);
        vocabularies_->setEditText(toQString(name));
    }
    // A non-empty reason from checkSafeName rejects the name before any path is built from it; it
    // is shown only when reportMissing is set.
    if (const std::string why = metadata::checkSafeName(name, "vocabulary"); !why.empty()) {
        if (reportMissing) {
            messages_.show(MessageKind::Error, why, MessageButtons::Ok);
        }
        return false;
    }
    std::error_code ec;
    // In silent mode a missing file just leaves the tree empty; an exists check that fails with ec
    // set also counts as missing.
    if (!reportMissing && !fs::exists(programFolder_ / "lists" / (name + ".wstf"), ec)) {
        return false;
    }
    try {
        const metadata::SubjectTreeReading reading =
            metadata::loadSubjectTree(programFolder_ / "lists" / (name + ".wstf"));
        // Items read are shown even when the reading also carries an error; that error is reported
        // and the call still returns true.
        fillSubjectTree(tree_, reading.items);
        if (!reading.error.empty()) {
            messages_.show(MessageKind::Error, reading.error, MessageButtons::Ok);
        }
    } catch (const engine::VelError& e) {
        // A thrown VelError is shown and makes the load report failure.
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return false;
    }
    return true;
}

// Runs the selector modally on the stack; afterwards a non-empty vocabulary replaces the caller's
// setting, while Close leaves it as it was.
void runSubjectSelector(QWidget* parent, const fs::path& programFolder,
                        platform::UserMessages& messages, QLineEdit* target,
                        std::string& vocabulary) {
    TSubjTree selector(parent, programFolder, messages);
    // A remembered vocabulary that is gone leaves the tree empty, and the box offers the others.
    selector.LoadVocabulary(vocabulary, false);
    selector.setTarget(target);
    selector.exec();
    if (!selector.vocabulary().empty()) {
        vocabulary = selector.vocabulary();
    }
}

// --- Subject Tree Manager --------------------------------------------------------------------

TStm::TStm(QWidget* parent, fs::path programFolder, platform::UserMessages& messages,
           platform::FileChooser& files)
    : QDialog(parent),
      programFolder_(std::move(programFolder)),
      messages_(messages),
      files_(files) {
    setObjectName("Tstm");
    setWindowTitle("Wrenfield Subject Tree Manager");
    // The first title is kept so New and Open can restore it when no file is named.
    defaultCaption_ = windowTitle();
    resize(620, 480);
    auto* layout = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    layout->setMenuBar(menus);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 22));
    layout->addWidget(bar);

    // Makes an action wired to a member slot, with an optional shortcut; the empty default
    // sequence means none.
    const auto act = [&](const char* name, const QString& text, void (TStm::*slot)(),
                         const QKeySequence& key = {}) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QAction* newTree = act("New1", "&New", &TStm::New1Click);
    QAction* open = act("Open1", "&Open ...", &TStm::Open1Click);
    save_ = act("Save1", "&Save", &TStm::Save1Click);
    QAction* saveAs = act("SaveAs1", "Save &As ...", &TStm::SaveAs1Click);
    // close leads to reject and so to the overridden done, which asks about unsaved changes; if
    // the question is cancelled the dialog stays visible.
    auto* exit = new QAction("E&xit", this);
    exit->setObjectName("Exit1");
    connect(exit, &QAction::triggered, this, &QDialog::close);
    // Ctrl+N and Ctrl+S here add items; they do not start a new file or save.
    QAction* addItem = act("AddItem1", "&New Item", &TStm::AddItem1Click, QKeySequence("Ctrl+N"));
    QAction* addSub =
        act("AddSubitem1", "New &Subitem", &TStm::AddSubitem1Click, QKeySequence("Ctrl+S"));
    QAction* rename = act("Rename2", "&Rename", &TStm::Rename2Click, QKeySequence("Ctrl+R"));
    QAction* remove = act("Delete1", "Delete Item", &TStm::Delete1Click);
    // Autosort starts off; Full Description starts on, so the status shows the whole path.
    sorted_ = new QAction("&Autosort Tree", this);
    sorted_->setObjectName("Sorted1");
    sorted_->setCheckable(true);
    full_ = new QAction("&Full Description", this);
    full_->setObjectName("Showfulldescription1");
    full_->setCheckable(true);
    full_->setChecked(true);
    auto* help = new QAction("Using the Tree Manager", this);
    help->setObjectName("UsingtheTreeManager1");
    const fs::path helpFile = programFolder_ / help::kVelpackBook;
    connect(help, &QAction::triggered, this,
            [this, helpFile] { showHelpTopic(this, helpFile, help::kSubjectTreeManager); });
    auto* about = new QAction("&About", this);
    about->setObjectName("About1");
    connect(about, &QAction::triggered, this, [this] {
        messages_.show(MessageKind::Information, "Subject Tree Manager\nVersion 1.0",
                       MessageButtons::Ok);
    });

    QMenu* file = menus->addMenu("&File");
    file->addActions({newTree, open, save_, saveAs});
    file->addSeparator();
    file->addAction(exit);
    QMenu* edit = menus->addMenu("&Edit");
    edit->addActions({addItem, addSub, rename, remove});
    QMenu* special = menus->addMenu("&Special");
    special->addActions({sorted_, full_});
    QMenu* helpMenu = menus->addMenu("&Help");
    helpMenu->addActions({help, about});

    // Toolbar buttons are separate actions that trigger the menu action, which also receives the
    // icon; only Save's button follows its action's enabled state, through changed.
    const auto tool = [&](const QString& text, const QString& hint, QAction* like,
                          const char* icon) {
        like->setIcon(themedIcon(icon));
        QAction* button = bar->addAction(like->icon(), text);
        button->setToolTip(hint);
        connect(button, &QAction::triggered, like, &QAction::trigger);
        if (like == save_) {
            connect(save_, &QAction::changed, button,
                    [button, this] { button->setEnabled(save_->isEnabled()); });
        }
    };
    tool("New", "New", newTree, "document-new");
    tool("Open", "Open ", open, "document-open");
    tool("Save", "Save", save_, "document-save");
    tool("Item", "Add Item", addItem, "list-add");
    tool("Sub Item", "Add Sub Item", addSub, "format-indent-more");
    tool("Delete", "Delete Selected Item", remove, "edit-delete");
    tool("Rename", "Rename Selected Item", rename, "edit-rename");
    tool("Exit", "Exit the Subject Tree Manager", exit, "application-exit");
    tool("Help", "Help", help, "help-contents");

    auto* body = new QHBoxLayout;
    // A drop that moved a branch marks the tree changed.
    tree_ = new BranchTree(this, [this] { setChanged(true); });
    tree_->setObjectName("TreeView1");
    tree_->setHeaderHidden(true);
    // Items are renamed with the edit key or by clicking an item that is already selected.
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Branches move by dragging: dropped before the item under the pointer, at its level.
    tree_->setDragDropMode(QAbstractItemView::InternalMove);
    tree_->setDefaultDropAction(Qt::MoveAction);
    // Hovering a collapsed branch during a drag expands it after 1500 milliseconds.
    tree_->setAutoExpandDelay(1500);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter catches the Delete key; see eventFilter.
    tree_->installEventFilter(this);
    auto* popup = new QMenu(this);
    popup->addAction("&Add Item", this, &TStm::AddItem1Click);
    popup->addAction("Add &Subitem", this, &TStm::AddSubitem1Click);
    popup->addAction("&Rename", this, &TStm::Rename2Click);
    popup->addAction("&Delete", this, &TStm::Delete1Click);
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(tree_->viewport()->mapToGlobal(at)); });
    body->addWidget(tree_, 1);
    auto* note = new QPlainTextEdit(this);
    note->setReadOnly(true);
    note->setPlainText(
        "This window edits and creates WSTF subject tree files. Add, delete, sort and rename "
        "items, and move branches by dragging them. [+] and [-] expand and collapse a branch.");
    note->setFixedWidth(180);
    body->addWidget(note);
    layout->addLayout(body, 1);
    status_ = new QLabel(this);
    status_->setObjectName("StatusBar1");
    layout->addWidget(status_);

    // Line breaks are stripped so an item's text stays on one line; signals are blocked for the
    // fix so it does not re-enter this handler.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (item->text(0).contains('\r') || item->text(0).contains('\n')) {
            const QSignalBlocker blocker(tree_);
            item->setText(0, item->text(0).remove('\r').remove('\n'));
        }
        setChanged(true);
        updateStatus();
    });
    connect(tree_->model(), &QAbstractItemModel::rowsMoved, this, [this] { setChanged(true); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { updateStatus(); });
    connect(full_, &QAction::toggled, this, [this] { updateStatus(); });
    // Turning sorting on orders the tree at once and keeps later items in order; turning it off
    // leaves the current order in place.
    connect(sorted_, &QAction::toggled, this, [this](bool on) {
        tree_->setSortingEnabled(on);
        if (on) {
            tree_->sortItems(0, Qt::AscendingOrder);
        }
        // A sorted tree keeps its own order: dragging would not place anything.
        tree_->setDragDropMode(on ? QAbstractItemView::NoDragDrop
                                  : QAbstractItemView::InternalMove);
    });
    // The tree starts unchanged, with Save disabled.
    setChanged(false);
}

QString TStm::statusText() const {
    return status_->text();
}

// changed_ and Save's enabled state always move together.
void TStm::setChanged(bool changed) {
    changed_ = changed;
    save_->setEnabled(changed);
}

// Full Description shows the chain joined with '/', otherwise only the item's own text; no current
// item clears the line.
void TStm::updateStatus() {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        status_->clear();
        return;
    }
    status_->setText(full_->isChecked()
                         ? toQString(metadata::joinSubjectChain(subjectChain(item), "/"))
                         : item->text(0));
}

// Only the first show starts a new tree; changed_ is still false then, so New1Click asks nothing.
void TStm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        New1Click();
    }
}

bool TStm::eventFilter(QObject* watched, QEvent* event) {
    // The Delete key on the tree deletes an item (while a text is edited, its editor has it).
    if (watched == tree_ && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        Delete1Click();
        // The key is consumed so the tree does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// True means go on: nothing changed, the answer was No, or it was Yes and Save1Click has run; only
// Cancel returns false.
bool TStm::askToSave() {
    if (!changed_) {
        return true;
    }
    const MessageAnswer answer = messages_.show(
        MessageKind::Confirmation, "Save changes made to the tree?", MessageButtons::YesNoCancel);
    if (answer == MessageAnswer::Cancel) {
        return false;
    }
    if (answer == MessageAnswer::Yes) {
        Save1Click();
    }
    return true;
}

// Every way of ending the dialog passes here; cancelling the question keeps it open.
void TStm::done(int result) {
    if (!askToSave()) {
        return;
    }
    QDialog::done(result);
}

// The empty item is inserted with signals blocked so itemChanged does not fire for it; a parent is
// expanded so the new child is visible, then the item is made current and opened for editing.
void TStm::addAndEdit(QTreeWidgetItem* parent) {
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    {
        const QSignalBlocker blocker(tree_);
        if (parent != nullptr) {
            parent->addChild(item);
            parent->setExpanded(true);
        } else {
            tree_->addTopLevelItem(item);
        }
    }
    tree_->setCurrentItem(item);
    tree_->editItem(item);
    setChanged(true);
}

// After a confirmed discard the tree is cleared and the file name forgotten; the fresh item is
// opened for editing, yet the tree counts as unchanged until it is edited.
void TStm::New1Click() {
    if (!askToSave()) {
        return;
    }
    {
        const QSignalBlocker blocker(tree_);
        tree_->clear();
    }
    current_.clear();
    addAndEdit(nullptr);
    setWindowTitle(defaultCaption_);
    setChanged(false);
}

// Cancelling the chooser keeps the current tree but still resets the title and clears the changed
// flag.
void TStm::Open1Click() {
    if (!askToSave()) {
        return;
    }
    const std::optional<fs::path> chosen =
        files_.chooseOpenFile("Open Tree file", kTreeFilter, programFolder_ / "lists");
    if (chosen) {
        std::error_code ec;
        if (fs::exists(*chosen, ec)) {
            try {
                const metadata::SubjectTreeReading reading = metadata::loadSubjectTree(*chosen);
                // The tree is filled with signals blocked so loading does not count as an edit.
                const QSignalBlocker blocker(tree_);
                fillSubjectTree(tree_, reading.items);
                // With a reading error the file name is not taken on, and title and changed flag
                // stay as they were.
                if (!reading.error.empty()) {
                    messages_.show(MessageKind::Error, reading.error, MessageButtons::Ok);
                    return;
                }
            } catch (const engine::VelError& e) {
                messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
                return;
            }
            current_ = *chosen;
        } else if (messages_.show(MessageKind::Warning,
                                  chosen->string() + " does not exist. Create it?",
                                  MessageButtons::YesNo) == MessageAnswer::Yes) {
            const QSignalBlocker blocker(tree_);
            tree_->clear();
            current_ = *chosen;
        }
    }
    // The title shows the open file's absolute path, or the default caption.
    setWindowTitle(current_.empty() ? defaultCaption_ : fromPath(fs::absolute(current_)));
    setChanged(false);
}

// Any exception from saving is reported and leaves title and changed state as they were; success
// shows the path in the title and clears the changed flag.
bool TStm::writeTo(const fs::path& path) {
    try {
        metadata::saveSubjectTree(subjectTreeItems(tree_), path);
    } catch (const std::exception&) {
        messages_.show(MessageKind::Information,
                       "There was an error while saving your changes. The file was not saved.",
                       MessageButtons::Ok);
        return false;
    }
    setWindowTitle(fromPath(fs::absolute(path)));
    setChanged(false);
    return true;
}

void TStm::Save1Click() {
    // With no file name yet, saving becomes Save As.
    if (current_.empty()) {
        SaveAs1Click();
        return;
    }
    writeTo(current_);
}

void TStm::SaveAs1Click() {
    const std::optional<fs::path> chosen =
        files_.chooseSaveFile("Save Tree file as", kTreeFilter, programFolder_ / "lists");
    if (!chosen) {
        return;
    }
    fs::path path = *chosen;
    // A name without an extension gets .WSTF; any other extension is kept as typed.
    if (!path.has_extension()) {
        path += ".WSTF";
    }
    // current_ changes only after a successful write.
    if (writeTo(path)) {
        current_ = path;
    }
}

// A new item joins the current item's level, appended after its siblings; with nothing selected it
// goes to the top level.
void TStm::AddItem1Click() {
    QTreeWidgetItem* selected = tree_->currentItem();
    addAndEdit(selected ? selected->parent() : nullptr);
}

// The sub-item goes under the current item; with nothing selected, only an empty tree gets a
// top-level item.
void TStm::AddSubitem1Click() {
    QTreeWidgetItem* selected = tree_->currentItem();
    if (selected != nullptr) {
        addAndEdit(selected);
    } else if (tree_->topLevelItemCount() == 0) {
        addAndEdit(nullptr);
    }
}

// Deleting the widget item removes it together with its whole branch; signals stay blocked
// meanwhile.
void TStm::Delete1Click() {
    QTreeWidgetItem* selected = tree_->currentItem();
    if (selected == nullptr) {
        return;
    }
    {
        const QSignalBlocker blocker(tree_);
        delete selected;
    }
    setChanged(true);
    updateStatus();
}

// Opens the editor and marks a change even if the text is then left as it was.
void TStm::Rename2Click() {
    if (QTreeWidgetItem* selected = tree_->currentItem()) {
        tree_->editItem(selected);
        setChanged(true);
    }
}

}  // namespace vel::app
