#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

namespace vel::app {

// The Structure tab's tree: one item per document node, in document order. Items are made
// when the view first asks for a node's children, so opening a large document costs what the
// view shows. refresh() brings fetched items in line with the document, keeping the items
// (and so the expanded state) of unchanged nodes.
class NodeTreeModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit NodeTreeModel(QObject* parent = nullptr);
    ~NodeTreeModel() override;

    // Drops every item, before the document is cleared; setDocument fills again.
    void clear();
    void setDocument(pugi::xml_node document);
    // Called with each node that a refresh finds new (its subtree has just entered the tree).
    void setNewNodeHandler(std::function<void(pugi::xml_node)> handler) {
        newNode_ = std::move(handler);
    }
    void setIcons(std::vector<QIcon> icons) { icons_ = std::move(icons); }

    // Reconciles the fetched items below `node` (the whole tree when empty) with the
    // document; `deep` also goes into fetched grandchildren.
    void refresh(pugi::xml_node node = {}, bool deep = true);

    pugi::xml_node nodeAt(const QModelIndex& index) const;
    // The index of a node, fetching the items on the way.
    QModelIndex indexOf(pugi::xml_node node);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Item;
    Item* itemAt(const QModelIndex& index) const;
    QModelIndex indexOfItem(Item* item) const;
    void fetch(Item* item);
    void reconcile(Item* item, bool deep);
    Item* find(Item* item, pugi::xml_node node) const;

    // Forgets the items of a subtree that leaves the tree.
    void forget(Item* item);

    std::unique_ptr<Item> root_;
    // Every item by its node, so that finding a node's item costs its depth, not its siblings.
    std::unordered_map<pugi::xml_node_struct*, Item*> items_;
    std::vector<QIcon> icons_;
    std::function<void(pugi::xml_node)> newNode_;
};

}  // namespace vel::app
