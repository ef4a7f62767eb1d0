#pragma once

#include <memory>
#include <vector>

#include "app/velpack/page.h"
#include "app/velpack/undo_snapshots.h"

class QMenu;
class QSplitter;
class QTableWidget;
class QTreeView;
class QUndoStack;

namespace vel::app {

class ChildListModel;
class NodeTreeModel;

// The Structure tab: the tree beside the child list over the attribute grid, the structure
// commands, and the undo steps of every edit (each a snapshot of the whole document).
class StructurePage : public Page {
    Q_OBJECT

  public:
    StructurePage(WindowSession& session, QUndoStack& undo, ActionTable& actions);
    ~StructurePage() override;

    QTreeView* tree() const { return TreeView_; }
    NodeTreeModel* treeModel() const { return treeModel_; }
    QTreeView* childList() const { return ListView_; }
    QTableWidget* attributes() const { return AttrProperties_; }
    bool attributePaneOpen() const { return attributePaneOpen_; }
    // The toolbar's Insert button shows this menu.
    QMenu* insertMenu() const { return insertMenu_; }

    pugi::xml_node selectedNode() const;
    void selectNode(pugi::xml_node node);

    void updateActions(int tab) override;
    ClipboardTarget clipboardTarget() const override;
    std::string searchRefusal() const override;
    int findDialogOffset() const override;
    FindOutcome findNext(const QString& wanted, const FindOptions& options,
                         bool& continuing) override;

  public slots:
    void InsertElement1Click();
    void AddElementasChild1Click();
    void InsertText1Click();
    void AddTextasChild1Click();
    void InsertComment1Click();
    void InsertProcessingInstruction1Click();
    void InsertCDATASection1Click();
    void AddCDATAasChild1Click();
    void DuplicateClick();
    void PromoteClick();
    void DemoteClick();
    void MoveUpClick();
    void MoveDownClick();
    void CollapseClick();
    void ExpandClick();
    void NormalizeClick();
    void DeleteNode1Click();
    void AddAttribute1Click();
    void RemoveAttribute1Click();
    void EditFullAttribute1Click();
    void AddGUID1Click();
    void TreeViewDblClick();
    void ListViewDblClick();
    void Attributes1Click();

  private:
    void buildActions(ActionTable& actions);
    void buildWidgets();
    // Runs an editing command: refreshes the views at the given nodes and records an undo
    // step when the document changed.
    void runEdit(const EditRequest& edit);
    void runEdit(const QString& label, const std::vector<RefreshAt>& refresh,
                 const std::function<bool()>& command,
                 std::function<pugi::xml_node()> selectAfter = {});
    Snapshot takeSnapshot();
    void restoreSnapshot(const Snapshot& snapshot);
    void documentReplacing();
    void documentReplaced();
    void refreshTree(const std::vector<RefreshAt>& at);
    void selectionChanged();
    void fillAttributes(pugi::xml_node element);
    void setAttributePane(bool open);
    void attributeEdited(int row, int column);
    QString selectedAttributeName() const;
    // The tree's expanded items and selection by place, kept across a reload.
    std::vector<std::vector<int>> expandedPaths() const;
    void restoreView(const std::vector<std::vector<int>>& expanded,
                     const std::vector<int>& selected);

    QUndoStack& undo_;
    ActionTable& actions_;
    std::function<void()> deleteNode_;  // Cut's second half
    bool treeUpdating_ = false;
    bool attributePaneOpen_ = false;
    bool fillingAttributes_ = false;
    // The document as the last edit, undo or redo left it; every change of the model goes
    // through runEdit, an undo or redo, or a rebuild, each of which renews or drops it.
    std::shared_ptr<const DocumentState> currentState_;
    std::vector<std::vector<int>> savedExpanded_;
    std::vector<int> savedSelection_;
    QSplitter* listSplitter_ = nullptr;
    QTreeView* TreeView_ = nullptr;
    NodeTreeModel* treeModel_ = nullptr;
    QTreeView* ListView_ = nullptr;
    ChildListModel* childModel_ = nullptr;
    QTableWidget* AttrProperties_ = nullptr;
    pugi::xml_node attributeElement_;
    QMenu* insertMenu_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QMenu* attributeMenu_ = nullptr;
};

}  // namespace vel::app
