/*
 * Catches everything a window command throws. SilentStop returns false quietly, and any other
 * failure shows one error box, with a general message when what() is empty. bad_alloc is caught
 * before std::exception, from which it derives. WaitCursor pairs setOverrideCursor with
 * restoreOverrideCursor.
 */
#include "app/common/guarded.h"

#include <QApplication>

#include <exception>
#include <string>

#include "engine/errors.h"

namespace vel::app {

bool runGuarded(platform::UserMessages& messages, const std::function<void()>& command) {
    std::string text;
    try {
        command();
        return true;
    } catch (const engine::SilentStop&) {
        return false;
    } catch (const std::bad_alloc&) {
        text = "There is not enough memory to complete the operation.";
    } catch (const std::exception& e) {
        text = e.what();
        if (text.empty()) {
            text = "The operation failed.";
        }
    } catch (...) {
        text = "The operation failed.";
    }
    // The box itself must not throw on: a second failure is dropped.
    try {
        messages.show(platform::MessageKind::Error, text, platform::MessageButtons::Ok);
    } catch (...) {
    }
    return false;
}

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace vel::app
