/*
 * Sets up the window's shared session: it loads settings, owns the processing log, the document
 * session and the structure editor built on both. It tells the document session which files open
 * read-only (VERS V2) and which open without a model (VERS V3). After an open, readV2Object or
 * readV3Object fills the matching optional from the file, and guarded wraps commands so a failure
 * raises actionsStale.
 */
#include "app/velpack/window_session.h"

#include "app/common/guarded.h"
#include "app/common/qt_text.h"
#include "vers/v3_object.h"
#include "vers/v3_verify.h"

namespace fs = std::filesystem;

namespace vel::app {

using platform::MessageButtons;
using platform::MessageKind;

// The processing log: its lines go to whichever view listens.
class WindowSession::ProcessingLog : public engine::LogSink {
  public:
    explicit ProcessingLog(WindowSession& session) : session_(session) {}
    // The log holds no view, only emits on the session, so every listener connected to logAdded
    // and logCleared gets each line.
    void add(std::string_view line) override { emit session_.logAdded(toQString(line)); }
    void clear() override { emit session_.logCleared(); }

  private:
    WindowSession& session_;
};

WindowSession::WindowSession(fs::path folder, platform::SettingsStore& settingsStore,
                             platform::UserMessages& userMessages, platform::FileChooser& chooser,
                             editor::EditorDialogs& dialogs, editor::DocumentViews& views,
                             QObject* parent)
    : QObject(parent),
      programFolder(std::move(folder)),
      store(settingsStore),
      messages(userMessages),
      files(chooser) {
    // The window and model values that other windows read without asking first.
    platform::ensureFirstRunValues(store);
    // Appending an empty path gives the folder with a trailing separator.
    settings = platform::loadVelpackSettings(store, programFolder / "");
    // The log is made before the editor that takes it; declared in the order log_, document_,
    // editor_, the editor is destroyed first and the log last.
    log_ = std::make_unique<ProcessingLog>(*this);
    document_ =
        std::make_unique<editor::DocumentSession>(programFolder, settings, messages, files, views);
    editor_ = std::make_unique<editor::StructureEditor>(*document_, messages, dialogs, *log_);
    document_->opensReadOnly = [](const fs::path& path) { return vers::isVersV2File(path); };
    document_->opensWithoutModel = [](const fs::path& path) { return vers::isVersV3File(path); };
}

WindowSession::~WindowSession() = default;

engine::LogSink& WindowSession::log() {
    return *log_;
}

void WindowSession::readV2Object() {
    v2.reset();
    const editor::DocumentSession& d = *document_;
    // A V2 object is read only for a read-only document that has a model and a file name;
    // otherwise v2 stays empty.
    if (d.model.empty() || d.fileName().empty() || !d.readOnly()) {
        return;
    }
    try {
        if (vers::isVersV2File(d.fileName())) {
            v2 = vers::readV2File(d.fileName());
        }
    } catch (const std::exception& e) {
        log_->add(std::string("This VERS V2 object cannot be read: ") + e.what());
        // After the failure is logged, v2 holds a default-made object rather than nullopt.
        v2 = vers::V2Object();
    }
}

void WindowSession::readV3Object() {
    v3.reset();
    const editor::DocumentSession& d = *document_;
    // The opposite case of readV2Object: only a read-only document with a file name and an empty
    // model.
    if (!d.model.empty() || d.fileName().empty() || !d.readOnly()) {
        return;
    }
    // v3 is set before reading, so a failure leaves it present, with readable false and whatever
    // content was read before the throw.
    v3.emplace();
    try {
        const vers::V3Zip zip(d.fileName());
        v3->content = vers::readV3Content(zip);
        for (const vers::V3Entry& e : zip.entries()) {
            // Folder entries are left out of sizes.
            if (!e.folder) {
                v3->sizes.emplace(e.name, e.size);
            }
        }
    } catch (const std::exception& e) {
        log_->add(std::string("This VERS V3 object cannot be read: ") + e.what());
        v3->readable = false;
    }
}

bool WindowSession::guarded(const std::function<void()>& command) {
    const bool done = runGuarded(messages, command);
    if (!done) {
        // A command stopped half-way may have left the enable rules stale; its busy cursor went
        // with its scope.
        emit actionsStale();
    }
    return done;
}

void WindowSession::info(const std::string& text) {
    messages.show(MessageKind::Information, text, MessageButtons::Ok);
}

void WindowSession::error(const std::string& text) {
    messages.show(MessageKind::Error, text, MessageButtons::Ok);
}

}  // namespace vel::app
