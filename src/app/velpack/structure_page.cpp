/*
 * Builds the Structure tab: a tree of the XML document beside a list of the selected node's
 * children, with an attribute grid beneath the list, plus the menu actions that edit the document.
 * Every edit goes through runEdit: it snapshots the document, runs the editor command while the
 * document tracks changes, refreshes the tree at the given nodes, reselects a node, and pushes an
 * undo step holding the before and after snapshots. Undo and redo come back through
 * restoreSnapshot. currentState_ caches the last captured state, so snapshots share it until a
 * change drops it. Replacing the document is split into documentReplacing, which empties the
 * views, and documentReplaced, which rebuilds them.
 */
#include "app/velpack/structure_page.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include "app/common/guarded.h"
#include "app/common/qt_text.h"
#include "app/velpack/child_list_model.h"
#include "app/velpack/icons.h"
#include "app/velpack/node_tree_model.h"
#include "editor/node_views.h"

namespace vel::app {

namespace {

// The parent of a node, for refreshing: the document when the node is at the top.
pugi::xml_node parentOf(pugi::xml_node node) {
    return node ? node.parent() : pugi::xml_node();
}

}  // namespace

StructurePage::StructurePage(WindowSession& session, QUndoStack& undo, ActionTable& actions)
    : Page(session), undo_(undo), actions_(actions) {
    buildWidgets();
    buildActions(actions);
    // Handed out through clipboardTarget, so deleting a node from outside this page still goes
    // through runEdit and gets an undo step.
    deleteNode_ = [this] { DeleteNode1Click(); };
    // Edits asked for elsewhere through the session run here, so they get the same snapshot,
    // refresh and undo step as the page's own commands.
    connect(&session_, &WindowSession::editRequested, this,
            [this](const EditRequest& edit) { runEdit(edit); });
    connect(&session_, &WindowSession::documentReplacing, this, &StructurePage::documentReplacing);
    connect(&session_, &WindowSession::documentReplaced, this, &StructurePage::documentReplaced);
}

StructurePage::~StructurePage() {
    // Empties the model while the page is still whole; the model is a child of the page, so
    // QObject deletes it later.
    treeModel_->clear();
}

void StructurePage::buildActions(ActionTable& actions) {
    // Each call registers one action under its name in the table; the action it returns is what
    // makes Attributes1 checkable below.
    const CommandMaker command(actions, this, session_, this);
    command("InsertElement1", "Insert Element", "Insert an element before the current node", {},
            &StructurePage::InsertElement1Click);
    command("AddElementasChild1", "Add Element as Child", "Add an element as last child", "tag",
            &StructurePage::AddElementasChild1Click);
    command("InsertText1", "Insert Text", "Insert text before the current node", {},
            &StructurePage::InsertText1Click);
    command("AddTextasChild1", "Add Text as Child", "Add text as last child", "insert-text",
            &StructurePage::AddTextasChild1Click);
    command("InsertComment1", "Insert Comment", "Insert a comment before the current node", {},
            &StructurePage::InsertComment1Click);
    command("InsertProcessingInstruction1", "Insert Processing Instruction",
            "Insert a processing instruction before the current node", {},
            &StructurePage::InsertProcessingInstruction1Click);
    command("InsertCDATASection1", "Insert CDATA Section",
            "Insert a CDATA section before the current node", {},
            &StructurePage::InsertCDATASection1Click);
    command("AddCDATAasChild1", "Add CDATA as Child", "Add a CDATA section as last child", {},
            &StructurePage::AddCDATAasChild1Click);
    command("Duplicate1", "Duplicate", "Make duplicate of current node and children",
            "edit-duplicate", &StructurePage::DuplicateClick);
    command("Promote1", "Promote", "Promote current node", "format-indent-less",
            &StructurePage::PromoteClick);
    command("Demote1", "Demote", "Demote current node", "format-indent-more",
            &StructurePage::DemoteClick);
    command("MoveUp1", "Move Up", "Move current node up in the current level", "go-up",
            &StructurePage::MoveUpClick);
    command("MoveDown1", "Move Down", "Move current node down in the current level", "go-down",
            &StructurePage::MoveDownClick);
    command("Collapse1", "Collapse", "Collapse tree", "collapse-all",
            &StructurePage::CollapseClick);
    command("Expand1", "Expand", "Expand tree", "expand-all", &StructurePage::ExpandClick);
    command("Normalize1", "Normalize", "Normalize text data below current node", {},
            &StructurePage::NormalizeClick);
    command("DeleteNode1", "Delete Node", "Delete the current node", "edit-delete",
            &StructurePage::DeleteNode1Click);
    command("AddAttribute1", "Add Attribute...", "Add an attribute", {},
            &StructurePage::AddAttribute1Click);
    command("RemoveAttribute1", "Remove Attribute", "Remove the attribute", {},
            &StructurePage::RemoveAttribute1Click);
    command("EditFullAttribute1", "Edit Full Attribute...", "Edit name and value", {},
            &StructurePage::EditFullAttribute1Click);
    command("AddGUID1", "Add GUID", "Set the id attribute to a new GUID", {},
            &StructurePage::AddGUID1Click);
    command("Attributes1", "&Attributes", "Show or hide the attributes", {},
            &StructurePage::Attributes1Click)
        ->setCheckable(true);

    // Looks each action up by name, so every name must already be registered above. aboutToShow
    // emits actionsStale so enabled states are recomputed just before the menu appears.
    const auto menu = [&](QMenu* into, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            into->addAction(actions[name]);
        }
        connect(into, &QMenu::aboutToShow, this, [this] { emit session_.actionsStale(); });
        return into;
    };
    insertMenu_ = menu(
        new QMenu("Insert", this),
        {"InsertElement1", "AddElementasChild1", "InsertText1", "AddTextasChild1", "InsertComment1",
         "InsertProcessingInstruction1", "InsertCDATASection1", "AddCDATAasChild1"});
    // The tree's context menu, shown by the customContextMenuRequested handler in buildWidgets.
    treeMenu_ = menu(new QMenu(this),
                     {"AddElementasChild1", "InsertElement1", "AddTextasChild1", "InsertComment1",
                      "InsertProcessingInstruction1", "Normalize1", "DeleteNode1"});
    // The attribute grid's context menu; its commands act on attributeElement_, not on the tree
    // selection.
    attributeMenu_ = menu(new QMenu(this),
                          {"AddAttribute1", "RemoveAttribute1", "EditFullAttribute1", "AddGUID1"});
}

void StructurePage::buildWidgets() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);
    TreeView_ = new QTreeView(splitter);
    TreeView_->setObjectName("TreeView");
    TreeView_->setHeaderHidden(true);
    TreeView_->setUniformRowHeights(true);
    // Text is never edited in place; a double click goes to TreeViewDblClick, which calls the
    // editor through runEdit.
    TreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // TreeViewDblClick toggles expansion itself, so the view's own toggle would undo it.
    TreeView_->setExpandsOnDoubleClick(false);
    treeModel_ = new NodeTreeModel(this);
    treeModel_->setIcons(nodeIcons());
    // The model passes each node it reports as new to document().applyEndTagMarks.
    treeModel_->setNewNodeHandler(
        [this](pugi::xml_node node) { document().applyEndTagMarks(node); });
    TreeView_->setModel(treeModel_);
    // Every change of the current item refills the child list and the attribute grid through
    // selectionChanged.
    connect(TreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { selectionChanged(); });
    connect(TreeView_, &QTreeView::doubleClicked, this,
            [this] { session_.guarded([this] { TreeViewDblClick(); }); });
    connect(TreeView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = TreeView_->indexAt(at);
        if (index.isValid()) {
            TreeView_->setCurrentIndex(index);  // a right click selects
        }
        // A right click on empty space keeps the current selection and still opens the menu.
        treeMenu_->popup(TreeView_->viewport()->mapToGlobal(at));
    });
    listSplitter_ = new QSplitter(Qt::Vertical, splitter);
    ListView_ = new QTreeView(listSplitter_);
    ListView_->setObjectName("ListView");
    childModel_ = new ChildListModel(this);
    ListView_->setModel(childModel_);
    ListView_->setRootIsDecorated(false);
    ListView_->setUniformRowHeights(true);  // a document element may have thousands of children
    ListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_->setColumnWidth(0, 180);
    connect(ListView_, &QTreeView::doubleClicked, this,
            [this] { session_.guarded([this] { ListViewDblClick(); }); });
    // Starts with no rows; column 0 holds the attribute name and column 1 its value.
    AttrProperties_ = new QTableWidget(0, 2, listSplitter_);
    AttrProperties_->setObjectName("AttrProperties");
    AttrProperties_->setHorizontalHeaderLabels({"Attr. Name", "Attr. Value"});
    AttrProperties_->horizontalHeader()->setStretchLastSection(true);
    AttrProperties_->verticalHeader()->setVisible(false);
    // Rows are the font height plus 6 pixels, but never below 15. A 13-pixel font gives 19; a
    // 7-pixel font gives 15.
    AttrProperties_->verticalHeader()->setDefaultSectionSize(
        std::max(15, AttrProperties_->fontMetrics().height() + 6));
    AttrProperties_->setSelectionBehavior(QAbstractItemView::SelectRows);
    AttrProperties_->setSelectionMode(QAbstractItemView::SingleSelection);
    AttrProperties_->setContextMenuPolicy(Qt::CustomContextMenu);
    // cellChanged also fires while fillAttributes adds rows, so attributeEdited checks
    // fillingAttributes_ before acting on it.
    connect(AttrProperties_, &QTableWidget::cellChanged, this, [this](int row, int column) {
        session_.guarded([&] { attributeEdited(row, column); });
    });
    connect(AttrProperties_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        attributeMenu_->popup(AttrProperties_->viewport()->mapToGlobal(at));
    });
    listSplitter_->setCollapsible(1, true);
    // Collapsing gives the grid a size of 0, so it still exists and can be reopened by
    // setAttributePane(true).
    setAttributePane(false);  // the pane starts collapsed
    // The tree starts at 320 pixels and the list and grid at 480. The splitter scales these to its
    // real width.
    splitter->setSizes({320, 480});
}

// --- the document's views -------------------------------------------------------------------

void StructurePage::documentReplacing() {
    // The cached state belongs to the outgoing document, so it must not be reused as a snapshot.
    currentState_.reset();
    // A save reloads the document, so the user's expanded items and selection are kept by place
    // and restored in documentReplaced. Any other replacement clears the undo history, because its
    // snapshots describe the old document.
    if (session_.saving) {
        savedExpanded_ = expandedPaths();
        savedSelection_ = pathOf(selectedNode());
    } else {
        undo_.clear();
    }
    attributeElement_ = {};
    childModel_->setRows({});
    // Raised while the grid is emptied, so attributeEdited ignores any cellChanged this causes.
    fillingAttributes_ = true;
    AttrProperties_->setRowCount(0);
    fillingAttributes_ = false;
    // Cleared last, after the list and grid no longer hold nodes of the outgoing tree.
    treeModel_->clear();
}

void StructurePage::documentReplaced() {
    // Raised while the model is rebuilt, so selectionChanged only empties the child list until the
    // rebuild is done.
    treeUpdating_ = true;
    // An empty model gives the tree a null node, so the tree shows nothing.
    treeModel_->setDocument(document().model.empty() ? pugi::xml_node() : document().model.dom());
    treeUpdating_ = false;
    if (const pugi::xml_node root = document().model.documentElement()) {
        TreeView_->expand(treeModel_->indexOf(root));
        selectNode(root);  // the child list shows the document's parts at once
    } else {
        // With no document element nothing gets selected, so the panes are emptied and the actions
        // updated here.
        selectionChanged();
    }
    // After a save, the saved view replaces the default selection of the root made just above.
    if (session_.saving) {
        restoreView(savedExpanded_, savedSelection_);
    }
}

void StructurePage::setAttributePane(bool open) {
    attributePaneOpen_ = open;
    if (open) {
        listSplitter_->setSizes({300, 160});
    } else {
        // Sizes {1, 0} give the list all the height and the grid none; the splitter scales them to
        // its real height.
        listSplitter_->setSizes({1, 0});
    }
}

pugi::xml_node StructurePage::selectedNode() const {
    return treeModel_->nodeAt(TreeView_->currentIndex());
}

void StructurePage::selectNode(pugi::xml_node node) {
    const QModelIndex index = treeModel_->indexOf(node);
    // A node the model has no index for leaves the selection as it was.
    if (!index.isValid()) {
        return;
    }
    TreeView_->setCurrentIndex(index);
    TreeView_->scrollTo(index);
}

void StructurePage::selectionChanged() {
    // The list is emptied even during a rebuild, so it never keeps rows whose nodes may be gone.
    childModel_->setRows({});
    // Callers that raise treeUpdating_ call selectionChanged again once the tree is rebuilt
    // (documentReplaced, restoreView, runEdit).
    if (treeUpdating_) {
        return;
    }
    const pugi::xml_node node = selectedNode();
    childModel_->setRows(editor::childRows(document(), node));
    fillAttributes(node);
    emit session_.actionsStale();
}

void StructurePage::fillAttributes(pugi::xml_node node) {
    // Cleared first, so an Empty pane leaves no element for the attribute commands to act on.
    attributeElement_ = {};
    fillingAttributes_ = true;
    AttrProperties_->setRowCount(0);
    switch (editor::attributePaneFor(document(), node)) {
        case editor::AttributePane::Empty:
            break;
        // Collapse keeps the node as the attribute target but closes the pane. Empty leaves the
        // pane as it was.
        case editor::AttributePane::Collapse:
            attributeElement_ = node;
            setAttributePane(false);
            break;
        case editor::AttributePane::Open: {
            attributeElement_ = node;
            int row = 0;
            for (pugi::xml_attribute a : node.attributes()) {
                AttrProperties_->insertRow(row);
                auto* name = new QTableWidgetItem(toQString(a.name()));
                // Only the value column can be typed in; names change only through Edit Full
                // Attribute.
                name->setFlags(name->flags() & ~Qt::ItemIsEditable);
                AttrProperties_->setItem(row, 0, name);
                AttrProperties_->setItem(row, 1, new QTableWidgetItem(toQString(a.value())));
                ++row;
            }
            // Opens the pane only when it is closed, so the user's sizes stay when it is already
            // open.
            if (!attributePaneOpen_) {
                setAttributePane(true);
            }
            break;
        }
    }
    fillingAttributes_ = false;
}

QString StructurePage::selectedAttributeName() const {
    const int row = AttrProperties_->currentRow();
    // With no current row or no name cell the result is empty; the callers treat that as no
    // attribute selected.
    if (row < 0 || !AttrProperties_->item(row, 0)) {
        return {};
    }
    return AttrProperties_->item(row, 0)->text();
}

void StructurePage::attributeEdited(int row, int column) {
    // In a v2 session the grid is read-only: a typed value is discarded by refilling the grid from
    // the element.
    if (session_.v2 && !fillingAttributes_ && attributeElement_) {
        fillAttributes(attributeElement_);  // read-only: the value typed goes again
        return;
    }
    // Skips the rows fillAttributes adds, the name column, and a grid with no element behind it.
    if (fillingAttributes_ || column != 1 || !attributeElement_) {
        return;
    }
    const std::string name = toStdString(AttrProperties_->item(row, 0)->text());
    const std::string value = toStdString(AttrProperties_->item(row, 1)->text());
    // Element, name and value are copied now, because the deferred call runs after this handler
    // returns.
    const pugi::xml_node element = attributeElement_;
    // Run after the editor has closed: the refresh refills the grid it belongs to.
    QTimer::singleShot(0, this, [this, element, name, value] {
        // If the selection has moved to another element since the edit, the typed value is
        // dropped.
        if (element != attributeElement_) {
            return;
        }
        session_.guarded([&] {
            runEdit("Edit attribute", {{element.parent()}},
                    [&] { return session_.editor().SetAttributeValue(element, name, value); });
        });
    });
}

// --- undo snapshots -------------------------------------------------------------------------

std::vector<std::vector<int>> StructurePage::expandedPaths() const {
    std::vector<std::vector<int>> expanded;
    // A depth-first walk that only goes down into expanded items, collecting parents before their
    // children. Restoring in that order expands each parent before its children.
    const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
            const QModelIndex index = treeModel_->index(row, 0, parent);
            if (TreeView_->isExpanded(index)) {
                expanded.push_back(pathOf(treeModel_->nodeAt(index)));
                collect(index);
            }
        }
    };
    collect({});
    return expanded;
}

void StructurePage::restoreView(const std::vector<std::vector<int>>& expanded,
                                const std::vector<int>& selected) {
    // The expansions are made with treeUpdating_ raised, so they do not refill the panes one by
    // one.
    treeUpdating_ = true;
    for (const std::vector<int>& path : expanded) {
        TreeView_->expand(treeModel_->indexOf(nodeAtPath(document().model.dom(), path)));
    }
    treeUpdating_ = false;
    // The selection is restored only when its path still leads to a node.
    if (const pugi::xml_node node = nodeAtPath(document().model.dom(), selected)) {
        selectNode(node);
    }
    // Called even when the current index did not change, since setCurrentIndex then emits no
    // currentChanged and the panes would stay empty.
    selectionChanged();
}

Snapshot StructurePage::takeSnapshot() {
    // Captures only when nothing is cached, so an edit that changes nothing yields before and
    // after snapshots that share one state.
    if (!currentState_) {
        currentState_ = captureDocument(document());
    }
    return {currentState_, pathOf(selectedNode())};
}

void StructurePage::restoreSnapshot(const Snapshot& snapshot) {
    // Expanded items are found again by their place, as the nodes themselves are new.
    const std::vector<std::vector<int>> expanded = expandedPaths();
    // The views drop every node of the old tree before restoreDocument replaces it.
    attributeElement_ = {};
    childModel_->setRows({});
    treeModel_->clear();
    restoreDocument(document(), *snapshot.state);
    // The restored state becomes the cache, so the next snapshot reuses it without capturing
    // again.
    currentState_ = snapshot.state;
    treeUpdating_ = true;
    treeModel_->setDocument(document().model.dom());
    treeUpdating_ = false;
    restoreView(expanded, snapshot.selection);
    // Passes whether the undo stack is at its clean index, so the document's record of its undo
    // position follows undo and redo.
    document().noteUndoPosition(undo_.isClean());
    emit session_.filesChanged();
}

void StructurePage::runEdit(const EditRequest& edit) {
    runEdit(edit.label, edit.refresh, edit.command, edit.selectAfter);
}

void StructurePage::runEdit(const QString& label, const std::vector<RefreshAt>& refresh,
                            const std::function<bool()>& command,
                            std::function<pugi::xml_node()> selectAfter) {
    editor::DocumentSession& d = document();
    // With no document there is no snapshot or undo step; the command runs only to report its
    // refusal, and its result is ignored.
    if (d.model.empty()) {
        command();  // the command gives its own refusal
        return;
    }
    Snapshot before = takeSnapshot();
    // Adding or removing an included file is seen by a change in this count, e.g. 2 before and 3
    // after.
    const std::size_t filesBefore = d.included.size();
    // editsDuring reports whether the document changed. An exception from the command is reported
    // through the session, and the refresh below still runs.
    const bool changed = d.editsDuring([&] {
        try {
            command();
        } catch (const std::exception& e) {
            session_.error(e.what());
        }
    });
    const bool filesChanged = d.included.size() != filesBefore;
    // Drops the cache, so takeSnapshot below captures the changed document.
    if (changed || filesChanged) {
        currentState_.reset();
    }
    // selectAfter is read before the tree refresh; DeleteNode1Click's choice is already set by the
    // command at this point.
    pugi::xml_node select = selectAfter ? selectAfter() : pugi::xml_node();
    refreshTree(refresh);
    if (select) {
        selectNode(select);
    }
    // Refills the list and grid even when the selection did not move, because the selected node's
    // content may have changed.
    selectionChanged();
    if (filesChanged) {
        // The included files live beside the document: an undo could not give them back.
        const bool modified = d.modified();
        undo_.clear();
        // The new history starts at the current state, so the document counts as unmodified only
        // when it was already unmodified.
        d.noteUndoPosition(!modified);
        if (modified) {
            undo_.resetClean();  // no step of the history is the saved text any more
        }
        emit session_.statusMessage(
            "Adding or removing an included file cannot be undone: the undo history was cleared.");
        emit session_.filesChanged();
    } else if (changed) {
        // The after snapshot is taken once the views are refreshed, so it records the selection
        // the edit left.
        undo_.push(new SnapshotCommand(label, std::move(before), takeSnapshot(),
                                       [this](const Snapshot& s) { restoreSnapshot(s); }));
    }
    emit session_.actionsStale();
}

void StructurePage::refreshTree(const std::vector<RefreshAt>& at) {
    treeUpdating_ = true;
    // An empty list refreshes the whole tree deeply from its root. Otherwise each place is
    // refreshed with its own depth flag.
    if (at.empty()) {
        treeModel_->refresh({}, true);
    }
    for (const RefreshAt& place : at) {
        treeModel_->refresh(place.node, place.deep);
    }
    treeUpdating_ = false;
}

// --- structure commands ---------------------------------------------------------------------

void StructurePage::InsertText1Click() {
    const pugi::xml_node node = selectedNode();
    // Insert commands refresh the selected node's parent, where the new sibling appears. The
    // Add…as Child commands below refresh the node itself.
    runEdit("Insert Text", {{parentOf(node)}}, [&] { return session_.editor().InsertText(node); });
}

void StructurePage::InsertComment1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Comment", {{parentOf(node)}},
            [&] { return session_.editor().InsertComment(node); });
}

void StructurePage::InsertProcessingInstruction1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Processing Instruction", {{parentOf(node)}},
            [&] { return session_.editor().InsertProcessingInstruction(node); });
}

void StructurePage::InsertCDATASection1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert CDATA Section", {{parentOf(node)}},
            [&] { return session_.editor().InsertCData(node); });
}

void StructurePage::AddTextasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add Text as Child", {{node}}, [&] { return session_.editor().AddTextAsChild(node); });
}

void StructurePage::AddCDATAasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add CDATA as Child", {{node}},
            [&] { return session_.editor().AddCDataAsChild(node); });
}

void StructurePage::InsertElement1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Element", {{parentOf(node)}},
            [&] { return session_.editor().insertElement(node); });
}

void StructurePage::AddElementasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add Element as Child", {{node}},
            [&] { return session_.editor().addElementAsChild(node); });
}

void StructurePage::DuplicateClick() {
    const pugi::xml_node node = selectedNode();
    runEdit("Duplicate", {{parentOf(node)}}, [&] { return session_.editor().Duplicate(node); });
}

void StructurePage::PromoteClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Promote", {{parentOf(parentOf(node))}, {parentOf(node)}},
        [&] { return session_.editor().Promote(node); }, [node] { return node; });
}

void StructurePage::DemoteClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Demote", {{parentOf(node)}, {node ? node.previous_sibling() : pugi::xml_node()}},
        [&] { return session_.editor().Demote(node); }, [node] { return node; });
}

void StructurePage::MoveUpClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Move Up", {{parentOf(node)}}, [&] { return session_.editor().MoveUp(node); },
        [node] { return node; });
}

void StructurePage::MoveDownClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Move Down", {{parentOf(node)}}, [&] { return session_.editor().MoveDown(node); },
        [node] { return node; });
}

void StructurePage::NormalizeClick() {
    const pugi::xml_node node = selectedNode();
    runEdit("Normalize", {{node, true}}, [&] { return session_.editor().Normalize(node); });
}

void StructurePage::DeleteNode1Click() {
    // Pending events run before the selection is read, so the node deleted is the one current now.
    QCoreApplication::processEvents();
    const pugi::xml_node node = selectedNode();
    pugi::xml_node next;
    runEdit(
        "Delete Node", {{parentOf(node)}},
        [&] {
            // A result holds the node to select afterwards; an empty result means nothing was
            // deleted, and next stays null.
            const auto after = session_.editor().DeleteNode(node);
            if (after) {
                next = *after;
            }
            return static_cast<bool>(after);
        },
        [&] { return next; });
}

void StructurePage::CollapseClick() {
    // Keeps the wait cursor up while a large tree collapses or expands.
    const WaitCursor busy;
    TreeView_->collapseAll();
}

void StructurePage::ExpandClick() {
    const WaitCursor busy;
    TreeView_->expandAll();
}

void StructurePage::TreeViewDblClick() {
    if (session_.v2) {
        return;  // read-only: no text is edited
    }
    const pugi::xml_node node = selectedNode();
    if (!node) {
        return;
    }
    // An element with children toggles its expansion instead of being edited.
    if (node.type() == pugi::node_element && node.first_child()) {
        const QModelIndex index = TreeView_->currentIndex();
        TreeView_->setExpanded(index, !TreeView_->isExpanded(index));
        return;
    }
    // A childless element is refreshed at itself; any other node type is refreshed at its parent.
    runEdit("Edit", {{node.type() == pugi::node_element ? node : parentOf(node)}},
            [&] { return session_.editor().editNode(node); });
}

void StructurePage::ListViewDblClick() {
    if (session_.v2) {
        return;  // read-only: no text is edited
    }
    // The list's row number picks the node from the child model.
    const pugi::xml_node node = childModel_->nodeAt(ListView_->currentIndex().row());
    if (!node) {
        return;
    }
    const QModelIndex index = treeModel_->indexOf(node);
    if (!index.isValid()) {
        // A node listed but not found in the tree is reported, not edited.
        session_.error("Tree Item Not Found");
        return;
    }
    // A node with children is opened in the tree, which then shows its children in the list.
    if (node.first_child()) {
        selectNode(node);
        TreeView_->expand(index);
        return;
    }
    // A childless element with attributes is only selected, so the grid shows its attributes.
    if (node.type() == pugi::node_element && node.first_attribute()) {
        selectNode(node);
        return;
    }
    // The tree's selection is kept after editing a list entry, so the list still shows the same
    // parent's children.
    const pugi::xml_node selected = selectedNode();
    runEdit(
        "Edit", {{parentOf(node)}}, [&] { return session_.editor().EditNodeContent(node); },
        [selected] { return selected; });
}

void StructurePage::AddAttribute1Click() {
    // Attribute commands act on the element the grid was filled for, set by fillAttributes for the
    // Open and Collapse panes.
    const pugi::xml_node element = attributeElement_;
    if (!element) {
        return;
    }
    runEdit(
        "Add Attribute", {{parentOf(element)}},
        [&] { return session_.editor().AddAttribute(element); }, [element] { return element; });
}

void StructurePage::EditFullAttribute1Click() {
    const pugi::xml_node element = attributeElement_;
    const QString name = selectedAttributeName();
    // Edit and Remove also need a grid row with a name selected.
    if (!element || name.isEmpty()) {
        return;
    }
    runEdit(
        "Edit Full Attribute", {{parentOf(element)}},
        [&] { return session_.editor().EditFullAttribute(element, toStdString(name)); },
        [element] { return element; });
}

void StructurePage::RemoveAttribute1Click() {
    const pugi::xml_node element = attributeElement_;
    const QString name = selectedAttributeName();
    if (!element || name.isEmpty()) {
        return;
    }
    runEdit(
        "Remove Attribute", {{parentOf(element)}},
        [&] { return session_.editor().RemoveAttribute(element, toStdString(name)); },
        [element] { return element; });
}

void StructurePage::AddGUID1Click() {
    const pugi::xml_node element = attributeElement_;
    if (!element) {
        return;
    }
    runEdit(
        "Add GUID", {{parentOf(element)}}, [&] { return session_.editor().AddGuid(element); },
        [element] { return element; });
}

void StructurePage::Attributes1Click() {
    // The pane is toggled only while this page is current; actionsStale then updates the action's
    // checked state.
    if (isCurrentPage()) {
        setAttributePane(!attributePaneOpen_);
    }
    emit session_.actionsStale();
}

// --- what the Edit menu and Find ask --------------------------------------------------------

ClipboardTarget StructurePage::clipboardTarget() const {
    ClipboardTarget target;
    target.nodes = true;
    target.node = selectedNode();
    // Cut deletes through deleteNode_, so the deletion goes through runEdit and gets an undo step.
    target.deleteNode = deleteNode_;
    return target;
}

std::string StructurePage::searchRefusal() const {
    if (selectedNode()) {
        return {};
    }
    // An empty message allows the search. Otherwise the message depends on whether the tree has
    // any rows at all.
    return treeModel_->rowCount() > 0 ? "You must select an element in order to use this feature."
                                      : "No document loaded.";
}

int StructurePage::findDialogOffset() const {
    // The find dialog is placed past the tree: a tree 320 pixels wide gives 324.
    return TreeView_->width() + 4;
}

FindOutcome StructurePage::findNext(const QString& wanted, const FindOptions& options,
                                    bool& continuing) {
    const pugi::xml_node start = selectedNode();
    if (!start) {
        return {FindOutcome::Closed, "You must select an element in order to use this feature."};
    }
    const pugi::xml_node found = editor::findNode(start, continuing, toStdString(wanted),
                                                  {options.matchCase, options.wholeWord});
    if (!found) {
        // A miss closes the search with no message of its own.
        return {FindOutcome::Closed, {}, nullptr};  // "not found"
    }
    selectNode(found);
    TreeView_->setFocus();
    continuing = true;
    return {FindOutcome::Found, {}, nullptr};
}

// --- the update handler ---------------------------------------------------------------------

void StructurePage::updateActions(int tab) {
    // Every action is disabled when another tab is shown.
    const bool structure = tab == StructureTab;
    const pugi::xml_node node = selectedNode();
    const editor::StructureEditor& e = session_.editor();
    const auto enable = [&](const char* name, bool on) { actions_[name]->setEnabled(on); };
    enable("InsertElement1", structure);
    enable("AddElementasChild1", structure && e.canAddChild(node));
    enable("InsertText1", structure && e.canInsertText(node));
    enable("AddTextasChild1", structure && e.canAddChild(node));
    enable("InsertComment1", structure && node);
    enable("InsertProcessingInstruction1", structure && node);
    enable("InsertCDATASection1", structure && e.canInsertText(node));
    enable("AddCDATAasChild1", structure && e.canAddChild(node));
    enable("Duplicate1", structure && node);
    enable("Promote1", structure && e.canPromote(node));
    enable("Demote1", structure && e.canDemote(node));
    enable("MoveUp1", structure && e.canMoveUp(node));
    enable("MoveDown1", structure && e.canMoveDown(node));
    enable("Collapse1", structure);
    enable("Expand1", structure);
    enable("Normalize1", structure && e.canAddChild(node));
    enable("DeleteNode1", structure);
    // Remove and Edit Full need both an attribute element and a selected grid row.
    const bool attributeRow = attributeElement_ && AttrProperties_->currentRow() >= 0;
    enable("AddAttribute1", structure && e.canAddChild(node));
    enable("RemoveAttribute1", structure && attributeRow);
    enable("EditFullAttribute1", structure && attributeRow);
    enable("AddGUID1", structure && e.canAddChild(node));
    enable("Attributes1", structure);
    actions_["Attributes1"]->setChecked(structure && attributePaneOpen_);
    // Read-only overrides the checks above for every editing action; Collapse, Expand and
    // Attributes stay as set.
    if (document().readOnly()) {
        // Read-only: nothing may change the object.
        for (const char* name :
             {"InsertElement1", "AddElementasChild1", "InsertText1", "AddTextasChild1",
              "InsertComment1", "InsertProcessingInstruction1", "InsertCDATASection1",
              "AddCDATAasChild1", "Duplicate1", "Promote1", "Demote1", "MoveUp1", "MoveDown1",
              "Normalize1", "DeleteNode1", "AddAttribute1", "RemoveAttribute1",
              "EditFullAttribute1", "AddGUID1"}) {
            enable(name, false);
        }
    }
}

}  // namespace vel::app
