/*
 * Serves a vector of editor rows to Qt views as a flat two-column table. Column 0 gives the row's
 * caption, plus its icon when the image index is within nodeIcons(), and column 1 gives its value.
 * nodeAt maps a view row back to its XML node.
 */
#include "app/velpack/child_list_model.h"

#include "app/common/qt_text.h"
#include "app/velpack/icons.h"

namespace vel::app {

// The reset brackets make attached views drop their cached indexes before the vector is swapped,
// so no view reads a row that is gone.
void ChildListModel::setRows(std::vector<editor::ChildRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

pugi::xml_node ChildListModel::nodeAt(int row) const {
    // Any row outside the vector, including -1 from an empty selection, yields a null node instead
    // of an out-of-range read.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].node : pugi::xml_node();
}

int ChildListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChildListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant ChildListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const editor::ChildRow& row = rows_[index.row()];
    if (role == Qt::DisplayRole) {
        return toQString(index.column() == 0 ? row.caption : row.value);
    }
    if (role == Qt::DecorationRole && index.column() == 0 && row.image >= 0 &&
        row.image < static_cast<int>(nodeIcons().size())) {
        return nodeIcons()[row.image];
    }
    return {};
}

QVariant ChildListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return section == 0 ? QString("Name") : QString("Value");
    }
    return {};
}

}  // namespace vel::app
