#include "app/common/icons.h"

#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPalette>
#include <map>
#include <utility>

namespace vel::app {

namespace {

bool darkPalette() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

QIcon bundledIcon(const QString& name) {
    const QString variant = darkPalette() ? "dark" : "light";
    QIcon icon;
    for (int size : {16, 22, 32, 44, 64}) {
        const QString file = QString(":/icons/png/%1/%2/%3.png").arg(variant).arg(size).arg(name);
        if (QFile::exists(file)) {
            icon.addFile(file, QSize(size, size));
        }
    }
    return icon;
}

QIcon themedIcon(const QString& name) {
    // Qt caches found theme icons but looks failed ones up again on each call; the palette
    // chooses the bundled drawing, so it is part of the key.
    static std::map<std::pair<QString, bool>, QIcon> cache;
    const auto key = std::pair(name, darkPalette());
    if (const auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    const QIcon bundled = bundledIcon(name);
    QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name, bundled) : bundled;
    cache.emplace(key, icon);
    return icon;
}

QIcon fileIcon(const QString& path) {
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The package and template formats are the programs' own.
    if (path.endsWith(".xmlp", Qt::CaseInsensitive) || path.endsWith(".veo", Qt::CaseInsensitive)) {
        return themedIcon("package-x-generic");
    }
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (QIcon icon = themedIcon(name); !icon.isNull()) {
            return icon;
        }
    }
    return themedIcon(type.inherits("text/plain") ? "text-plain" : "unknown");
}

QIcon applicationIcon(const QString& program) {
    QIcon bundled;
    for (int size : {16, 22, 32, 44, 64}) {
        bundled.addFile(QString(":/icons/png/app/%1/%2.png").arg(size).arg(program),
                        QSize(size, size));
    }
    // The desktop has it under its installed name when the programs are installed.
    return QIcon::fromTheme("org.wrfd." + program, bundled);
}

}  // namespace vel::app
