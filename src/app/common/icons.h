#pragma once

#include <QIcon>
#include <QString>

namespace vel::app {

// The icon `name` (a freedesktop icon name) of the desktop's icon theme when one is set and has
// it, else the copy bundled with the programs, drawn for a light or a dark palette to suit the
// application's. Null when neither has it.
QIcon themedIcon(const QString& name);
// The bundled copy alone, for the palette in use.
QIcon bundledIcon(const QString& name);
// The picture of a file's kind, from the extension of its name.
QIcon fileIcon(const QString& path);
// The window icon of a program ("velpack", "velfind" or "velmap").
QIcon applicationIcon(const QString& program);

}  // namespace vel::app
