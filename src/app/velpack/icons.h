#pragma once

#include <QIcon>
#include <vector>

#include "app/common/icons.h"

namespace vel::app {

// The node image list of the tree and the child list, in NodeImageIndex order.
const std::vector<QIcon>& nodeIcons();

}  // namespace vel::app
