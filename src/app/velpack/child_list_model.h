#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "editor/node_views.h"

namespace vel::app {

// The child list of the Structure tab: the rows the core gives for the selected node, with
// "Name" and "Value" columns. A model rather than one widget item per row, so that a document
// element with thousands of children shows at once.
class ChildListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<editor::ChildRow> rows);
    pugi::xml_node nodeAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<editor::ChildRow> rows_;
};

}  // namespace vel::app
