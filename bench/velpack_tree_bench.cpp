// Times velpack's Structure tree on a document of about 100,000 nodes: the core's parse, the
// open that shows the tree, the first fill of the tree, and the refresh after one small edit.
// Run with QT_QPA_PLATFORM=offscreen (or under Xvfb); prints milliseconds, medians of RUNS.
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/velpack/main_window.h"
#include "app/velpack/node_tree_model.h"
#include "editor/xml_document.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;

namespace {

// Answers No to every message and echoes its text to stderr, so a run never blocks on a dialog but
// a prompt still shows.
class Silent : public vel::platform::UserMessages {
  public:
    vel::platform::MessageAnswer show(vel::platform::MessageKind, std::string_view text,
                                      vel::platform::MessageButtons) override {
        std::cerr << "message: " << text << "\n";
        return vel::platform::MessageAnswer::No;
    }
};

// A template of `entries` file entries of ten nodes each.
std::string document(int entries) {
    std::string text =
        "<?xml version=\"1.0\"?>\r\n<velmoraPackage><PackageMetadata>"
        "<meta name=\"title\" content=\"t\"/></PackageMetadata>";
    for (int i = 0; i < entries; ++i) {
        text +=
            "<DocumentEncoding><DocumentMetadata><meta name=\"n\" content=\"c\"/>"
            "</DocumentMetadata><EncodingMetadata><FileIdentifier>/data/file" +
            std::to_string(i) +
            ".pdf</FileIdentifier><FileEncoding>zip</FileEncoding></EncodingMetadata>"
            "<DocumentData><!-- k --></DocumentData></DocumentEncoding>";
    }
    return text + "</velmoraPackage>";
}

// Takes a copy, sorts it and picks index size / 2: with 5 runs that is index 2, the middle; with 4
// values it is the upper of the two middle ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds to milliseconds, e.g. 2,500,000 ns gives 2.5.
double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // RUNS comes from the environment and defaults to 5 when unset.
    const int runs = std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 5;
    const fs::path folder = fs::temp_directory_path() / "velpack_tree_bench";
    fs::create_directories(folder);
    const fs::path file = folder / "large.xmlt";
    // 10,000 entries of ten nodes each make about 100,000 nodes.
    const std::string text = document(10000);
    // Written in binary so the \r\n in the prolog reaches the file unchanged.
    std::ofstream(file, std::ios::binary) << text;

    std::vector<double> parse, coreOpen, open, fill, refresh, edit;
    std::size_t nodes = 0;
    for (int run = 0; run < runs; ++run) {
        {
            QElapsedTimer timer;
            timer.start();
            // The timer covers construction and loading; the node count is taken after the time is
            // recorded.
            vel::editor::XmlDocument model;
            model.loadText(text);
            parse.push_back(ms(timer));
            nodes = vel::editor::descendants(model.dom()).size();
        }
        // These outlive the window built below, which holds a pointer to messages.
        vel::platform::MemorySettings settings;
        Silent messages;
        {
            vel::platform::VelpackSettings values;
            vel::editor::DocumentViews views;
            vel::platform::FileChooser* none = nullptr;
            // Every chooser returns nullopt, so no file dialog ever opens.
            struct NoFiles : vel::platform::FileChooser {
                std::optional<fs::path> chooseOpenFile(std::string_view, std::string_view,
                                                       const fs::path&) override {
                    return std::nullopt;
                }
                std::optional<fs::path> chooseSaveFile(std::string_view, std::string_view,
                                                       const fs::path&) override {
                    return std::nullopt;
                }
            } files;
            (void)none;
            // The session lives in its own block, so the core open is timed without any window and
            // is destroyed before the window exists.
            vel::editor::DocumentSession session(folder, values, messages, files, views);
            QElapsedTimer timer;
            timer.start();
            session.OpenDocumentFile(file);
            coreOpen.push_back(ms(timer));
        }
        // The window is built, shown and switched to the Structure tab, and pending events are
        // processed, all before the timer starts, so setup cost stays out of the open time.
        vel::app::TMainForm window(folder, settings, {&messages, nullptr, nullptr});
        window.resize(1000, 700);
        window.show();
        window.showTab(vel::app::TMainForm::StructureTab);
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        // The open time covers loading, switching tab and a synchronous repaint.
        window.openDocument(file);
        window.showTab(vel::app::TMainForm::StructureTab);
        window.tree()->repaint();
        open.push_back(ms(timer));

        // The first fill alone: the model filled afresh and the view laid out and painted.
        timer.restart();
        // Refills the model from the already loaded DOM; expanding the root makes the view lay out
        // its children.
        window.treeModel()->setDocument(window.session().model.dom());
        window.tree()->expand(
            window.treeModel()->indexOf(window.session().model.documentElement()));
        fill.push_back(ms(timer));
        window.tree()->repaint();

        // One small edit: a text changed deep in the last entry; then the refresh it needs.
        pugi::xml_node last = window.session().model.documentElement().last_child();
        pugi::xml_node encoding = last.child("EncodingMetadata");
        // Both levels are expanded so the refresh touches rows the view actually shows.
        window.tree()->expand(window.treeModel()->indexOf(last));
        window.tree()->expand(window.treeModel()->indexOf(encoding));
        // The comment goes straight into the pugixml DOM, bypassing the session, so only the
        // model's refresh is timed.
        encoding.insert_child_before(pugi::node_comment, encoding.first_child()).set_value("x");
        timer.restart();
        window.treeModel()->refresh(encoding, false);
        refresh.push_back(ms(timer));
        window.tree()->repaint();

        // The whole edit command as the user runs it, undo snapshots included.
        window.selectNode(encoding.child("FileEncoding"));
        timer.restart();
        window.structurePage()->MoveUpClick();
        window.tree()->repaint();
        edit.push_back(ms(timer));
        // Called after the timing, so it is not measured.
        window.session().noteUndoPosition(true);
    }
    std::cout << "nodes                      " << nodes << "\n"
              << "core parse (ms)            " << median(parse) << "\n"
              << "core open (ms)             " << median(coreOpen) << "\n"
              << "open showing the tree (ms) " << median(open) << "  ratio to parse "
              << median(open) / median(parse) << ", to the core's open "
              << median(open) / median(coreOpen) << "\n"
              << "first fill of the tree (ms) " << median(fill) << "\n"
              << "refresh after an edit (ms) " << median(refresh) << "  ratio to first fill "
              << median(refresh) / median(fill) << "\n"
              << "whole Move Up command (ms) " << median(edit) << "\n";
    // Removes the scratch folder along with the generated file.
    fs::remove_all(folder);
    return 0;
}
