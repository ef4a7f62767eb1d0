#pragma once

#include <QIcon>
#include <QString>
#include <vector>

namespace vel::app {

// An icon of the desktop's theme, or, where the theme has none (a bare machine), one drawn
// here, so that every button still shows a picture.
QIcon themedIcon(const QString& name);
// The drawn icon that stands in for a theme icon.
QIcon bundledIcon(const QString& name);
// The node image list of the tree and the child list, in NodeImageIndex order.
const std::vector<QIcon>& nodeIcons();

}  // namespace vel::app
