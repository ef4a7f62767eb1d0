/*
 * Builds a Qt tree model over a pugixml document that fills itself only as far as the view asks.
 * Each Item wraps one node, caches its caption and icon index, and owns its child Items; the root
 * Item stands for the document node and answers to the invalid QModelIndex. Children are made by
 * fetch: for the root in setDocument, and for other items in fetchMore when the view expands them
 * or when indexOf walks down to a node. Every fetched item is also kept in items_ by its node's
 * internal pointer. refresh and reconcile later compare fetched items with the document and report
 * each change through Qt's begin/end row calls.
 */
#include "app/velpack/node_tree_model.h"

#include <QBrush>
#include <unordered_set>

#include "app/common/qt_text.h"
#include "editor/node_views.h"

namespace vel::app {

// One row of the tree. parent is null only for the root, row always equals the item's position in
// its parent's children (renumber keeps it so), and fetched means children mirrors the node's
// children.
struct NodeTreeModel::Item {
    pugi::xml_node node;
    Item* parent = nullptr;
    int row = 0;
    bool fetched = false;
    QString caption;
    int image = -1;
    std::vector<std::unique_ptr<Item>> children;

    // Cached so that data() does not recompute them, and so that reconcile can compare old and new
    // values before emitting dataChanged.
    void describe() {
        caption = toQString(editor::NodeCaption(node));
        image = editor::NodeImageIndex(node);
    }
    // Only rows from `from` on move after an insert or erase there. For example, erasing position
    // 2 of 5 children turns the former rows 3 and 4 into rows 2 and 3.
    void renumber(std::size_t from) {
        for (std::size_t i = from; i < children.size(); ++i) {
            children[i]->row = static_cast<int>(i);
        }
    }
};

NodeTreeModel::NodeTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
NodeTreeModel::~NodeTreeModel() = default;

// items_ holds raw pointers into the tree, so it is emptied together with root_, inside the reset
// so that views drop their indexes first.
void NodeTreeModel::clear() {
    beginResetModel();
    root_.reset();
    items_.clear();
    endResetModel();
}

// The root is fetched at once so its top-level rows exist when the reset ends. A null document
// leaves root_ null, and then rowCount gives 0 everywhere.
void NodeTreeModel::setDocument(pugi::xml_node document) {
    beginResetModel();
    root_.reset();
    items_.clear();
    if (document) {
        root_ = std::make_unique<Item>();
        root_->node = document;
        fetch(root_.get());
    }
    endResetModel();
}

// createIndex stores the Item as the internal pointer. An invalid index means the root, which is
// null when no document is set.
NodeTreeModel::Item* NodeTreeModel::itemAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : root_.get();
}

QModelIndex NodeTreeModel::indexOfItem(Item* item) const {
    if (!item || item == root_.get()) {
        return {};
    }
    return createIndex(item->row, 0, item);
}

// Unlike itemAt, an invalid index gives a null node here, not the document node.
pugi::xml_node NodeTreeModel::nodeAt(const QModelIndex& index) const {
    Item* item = index.isValid() ? itemAt(index) : nullptr;
    return item ? item->node : pugi::xml_node();
}

// Emits no signals itself: setDocument calls it inside a reset and fetchMore inside
// beginInsertRows. Each row is the current size, so rows follow document order.
void NodeTreeModel::fetch(Item* item) {
    item->fetched = true;
    for (pugi::xml_node child : item->node.children()) {
        auto made = std::make_unique<Item>();
        made->node = child;
        made->parent = item;
        made->row = static_cast<int>(item->children.size());
        made->describe();
        items_[child.internal_object()] = made.get();
        item->children.push_back(std::move(made));
    }
}

// The map entry is erased only while it still points at this item. When reconcile meets a
// reordered sibling, it inserts a fresh item for that node, which overwrites the entry, and later
// removes the stale item; the fresh item's entry must then survive.
void NodeTreeModel::forget(Item* item) {
    const auto found = items_.find(item->node.internal_object());
    if (found != items_.end() && found->second == item) {
        items_.erase(found);
    }
    for (const auto& child : item->children) {
        forget(child.get());
    }
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    Item* item = itemAt(parent);
    if (!item || column != 0 || row < 0 || row >= static_cast<int>(item->children.size())) {
        return {};
    }
    return createIndex(row, 0, item->children[row].get());
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    return indexOfItem(itemAt(child)->parent);
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
    Item* item = itemAt(parent);
    return item ? static_cast<int>(item->children.size()) : 0;
}

int NodeTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Before a fetch the document is asked, so the view can show an expander without making any items.
bool NodeTreeModel::hasChildren(const QModelIndex& parent) const {
    Item* item = itemAt(parent);
    if (!item) {
        return false;
    }
    return item->fetched ? !item->children.empty() : static_cast<bool>(item->node.first_child());
}

bool NodeTreeModel::canFetchMore(const QModelIndex& parent) const {
    Item* item = itemAt(parent);
    return item && !item->fetched && item->node.first_child();
}

// The children are counted first, because beginInsertRows needs the last row before fetch adds the
// items. For example, three children give rows 0 to 2. A node with no children is only marked
// fetched, with no signal.
void NodeTreeModel::fetchMore(const QModelIndex& parent) {
    Item* item = itemAt(parent);
    if (!item || item->fetched) {
        return;
    }
    int count = 0;
    for (pugi::xml_node child = item->node.first_child(); child; child = child.next_sibling()) {
        ++count;
    }
    if (count == 0) {
        item->fetched = true;
        return;
    }
    beginInsertRows(parent, 0, count - 1);
    fetch(item);
    endInsertRows();
}

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const {
    Item* item = index.isValid() ? itemAt(index) : nullptr;
    if (!item) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return item->caption;
        case Qt::DecorationRole:
            // image is -1 or past the end of icons_ when there is no icon, and then no decoration
            // is returned.
            if (item->image >= 0 && item->image < static_cast<int>(icons_.size())) {
                return icons_[item->image];
            }
            return {};
        default:
            return {};
    }
}

// A node gives an item only under the given parent. A mapping to an item under another parent
// counts as not found.
NodeTreeModel::Item* NodeTreeModel::find(Item* item, pugi::xml_node node) const {
    const auto found = items_.find(node.internal_object());
    return found != items_.end() && found->second->parent == item ? found->second : nullptr;
}

// Collects the node's ancestors up to the document node, then walks down from the root and fetches
// each level that is not yet fetched (this emits row inserts). If any step has no item under the
// current one, the result is an invalid index.
QModelIndex NodeTreeModel::indexOf(pugi::xml_node node) {
    if (!root_ || !node || node == root_->node) {
        return {};
    }
    std::vector<pugi::xml_node> path;
    for (pugi::xml_node n = node; n && n != root_->node; n = n.parent()) {
        path.push_back(n);
    }
    Item* item = root_.get();
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!item->fetched) {
            fetchMore(indexOfItem(item));
        }
        item = find(item, *it);
        if (!item) {
            return {};
        }
    }
    return indexOfItem(item);
}

void NodeTreeModel::refresh(pugi::xml_node node, bool deep) {
    if (!root_) {
        return;
    }
    // itemAt turns an invalid index into the root. A node other than the document node that lands
    // on the root therefore has no item.
    Item* item = node ? itemAt(indexOf(node)) : root_.get();
    if (node && item == root_.get() && node != root_->node) {
        return;  // the node has no item yet: its parent's refresh will bring it
    }
    reconcile(item, deep);
}

// Merges the fetched items with the document's children in one pass. at is the row being matched,
// and present holds the current children. For example, items A B C against children A C D: A is
// kept, B is removed and then C is kept, and D is inserted at row 2; nothing is left over.
void NodeTreeModel::reconcile(Item* item, bool deep) {
    if (!item->fetched) {
        return;  // nothing shown below it: the view asks afresh when it opens
    }
    const QModelIndex parentIndex = indexOfItem(item);
    std::unordered_set<pugi::xml_node_struct*> present;
    for (pugi::xml_node child : item->node.children()) {
        present.insert(child.internal_object());
    }
    std::size_t at = 0;
    for (pugi::xml_node child : item->node.children()) {
        // Items whose node left this parent go first, so that a kept node is met in place.
        while (at < item->children.size() &&
               !present.count(item->children[at]->node.internal_object())) {
            const int row = static_cast<int>(at);
            beginRemoveRows(parentIndex, row, row);
            forget(item->children[at].get());
            item->children.erase(item->children.begin() + row);
            item->renumber(at);
            endRemoveRows();
        }
        if (at < item->children.size() && item->children[at]->node == child) {
            Item* kept = item->children[at].get();
            // The old values are kept so that dataChanged is emitted only when the caption or icon
            // really changes.
            const QString caption = kept->caption;
            const int image = kept->image;
            kept->describe();
            if (kept->caption != caption || kept->image != image) {
                const QModelIndex index = indexOfItem(kept);
                emit dataChanged(index, index);
            }
            // The node lost all its children, so its fetched items go in one removal.
            // index(kept->row, ...) is kept's own index. Without `deep`, a kept node's other child
            // changes are not looked at.
            if (!child.first_child() && !kept->children.empty()) {
                beginRemoveRows(index(kept->row, 0, parentIndex), 0,
                                static_cast<int>(kept->children.size()) - 1);
                for (const auto& gone : kept->children) {
                    forget(gone.get());
                }
                kept->children.clear();
                endRemoveRows();
            } else if (deep) {
                reconcile(kept, deep);
            }
        } else {
            // The new item is left unfetched, so its subtree is made only when the view opens it.
            // The handler runs after endInsertRows, so the new row already exists in the model.
            const int row = static_cast<int>(at);
            beginInsertRows(parentIndex, row, row);
            auto made = std::make_unique<Item>();
            made->node = child;
            made->parent = item;
            made->describe();
            items_[child.internal_object()] = made.get();
            item->children.insert(item->children.begin() + row, std::move(made));
            item->renumber(at);
            endInsertRows();
            if (newNode_) {
                newNode_(child);
            }
        }
        ++at;
    }
    // Items past the last document child belong to nodes that left or moved, and they are dropped
    // in one removal.
    if (at < item->children.size()) {
        beginRemoveRows(parentIndex, static_cast<int>(at),
                        static_cast<int>(item->children.size()) - 1);
        for (std::size_t i = at; i < item->children.size(); ++i) {
            forget(item->children[i].get());
        }
        item->children.erase(item->children.begin() + static_cast<std::ptrdiff_t>(at),
                             item->children.end());
        endRemoveRows();
    }
}

}  // namespace vel::app
