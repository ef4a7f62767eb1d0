#include "app/velpack/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>

namespace vel::app {

namespace {

struct Glyph {
    QString text;
    QColor colour;
};

// A short sign on a coloured tile: readable at toolbar size on light and dark themes.
QIcon drawn(const Glyph& glyph) {
    QIcon icon;
    for (int size : {16, 22, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        painter.fillPath(tile, glyph.colour);
        painter.setPen(QPen(glyph.colour.darker(140), 1));
        painter.drawPath(tile);
        QFont font;
        font.setBold(true);
        font.setPixelSize(glyph.text.size() > 1 ? size * 9 / 22 : size * 13 / 22);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph.text);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const std::map<QString, Glyph>& glyphs() {
    static const std::map<QString, Glyph> table = {
        {"document-new", {"New", QColor(0x2e, 0x7d, 0x32)}},
        {"document-open", {"Op", QColor(0x15, 0x65, 0xc0)}},
        {"document-save", {"Sv", QColor(0x15, 0x65, 0xc0)}},
        {"document-save-as", {"As", QColor(0x15, 0x65, 0xc0)}},
        {"package-x-generic", {"Bld", QColor(0x6a, 0x1b, 0x9a)}},
        {"document-export", {"Ext", QColor(0x6a, 0x1b, 0x9a)}},
        {"list-add", {"+F", QColor(0x2e, 0x7d, 0x32)}},
        {"list-remove", {"-F", QColor(0xc6, 0x28, 0x28)}},
        {"preferences-system", {"Pr", QColor(0x54, 0x6e, 0x7a)}},
        {"application-exit", {"X", QColor(0xc6, 0x28, 0x28)}},
        {"edit-undo", {"\u21b6", QColor(0x45, 0x5a, 0x64)}},
        {"edit-redo", {"\u21b7", QColor(0x45, 0x5a, 0x64)}},
        {"edit-cut", {"Ct", QColor(0xef, 0x6c, 0x00)}},
        {"edit-copy", {"Cp", QColor(0xef, 0x6c, 0x00)}},
        {"edit-paste", {"Pa", QColor(0xef, 0x6c, 0x00)}},
        {"edit-find", {"?", QColor(0x00, 0x83, 0x8f)}},
        {"edit-delete", {"Del", QColor(0xc6, 0x28, 0x28)}},
        {"insert-object", {"Ins", QColor(0x2e, 0x7d, 0x32)}},
        {"velmora-add-element", {"+E", QColor(0x2e, 0x7d, 0x32)}},
        {"velmora-add-text", {"+T", QColor(0x2e, 0x7d, 0x32)}},
        {"edit-copy-node", {"Dup", QColor(0x00, 0x69, 0x5c)}},
        {"go-first", {"\u00ab", QColor(0x37, 0x47, 0x4f)}},
        {"go-last", {"\u00bb", QColor(0x37, 0x47, 0x4f)}},
        {"go-up", {"\u2191", QColor(0x37, 0x47, 0x4f)}},
        {"go-down", {"\u2193", QColor(0x37, 0x47, 0x4f)}},
        {"velmora-collapse", {"\u2212", QColor(0x54, 0x6e, 0x7a)}},
        {"velmora-expand", {"+", QColor(0x54, 0x6e, 0x7a)}},
        {"help-contents", {"?", QColor(0x15, 0x65, 0xc0)}},
        {"help-about", {"i", QColor(0x15, 0x65, 0xc0)}},
    };
    return table;
}

}  // namespace

QIcon bundledIcon(const QString& name) {
    const auto found = glyphs().find(name);
    return found == glyphs().end() ? QIcon() : drawn(found->second);
}

QIcon themedIcon(const QString& name) {
    // Qt caches theme look-ups, but not failed ones: remember both.
    static std::map<QString, QIcon> cache;
    if (const auto found = cache.find(name); found != cache.end()) {
        return found->second;
    }
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        icon = bundledIcon(name);
    }
    cache.emplace(name, icon);
    return icon;
}

const std::vector<QIcon>& nodeIcons() {
    static const std::vector<QIcon> icons = {
        drawn({"E", QColor(0x15, 0x65, 0xc0)}),  // element
        drawn({"A", QColor(0x6a, 0x1b, 0x9a)}),  // element with attributes
        drawn({"T", QColor(0x2e, 0x7d, 0x32)}),  // text
        drawn({"C", QColor(0x00, 0x69, 0x5c)}),  // CDATA section
        drawn({"?", QColor(0xef, 0x6c, 0x00)}),  // processing instruction
        drawn({"!", QColor(0x75, 0x75, 0x75)}),  // comment
    };
    return icons;
}

}  // namespace vel::app
