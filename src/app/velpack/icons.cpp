#include "app/velpack/icons.h"

namespace vel::app {

const std::vector<QIcon>& nodeIcons() {
    static const std::vector<QIcon> icons = {
        themedIcon("tag"),            // element
        themedIcon("code-class"),     // element with attributes
        themedIcon("text-plain"),     // text
        themedIcon("code-block"),     // CDATA section
        themedIcon("code-function"),  // processing instruction
        themedIcon("edit-comment"),   // comment
    };
    return icons;
}

}  // namespace vel::app
