// Long random sequences of editing commands: after every step the document must still be
// well-formed and read back the same, and the included files must match their entries.
#include <gtest/gtest.h>

#include <random>

#include "editor/structure_editor.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::editor {
namespace {

using platform::MessageAnswer;

// name labels failures, text is the starting document, and entry is the element name that the
// checks below treat as an included file's entry.
struct Kind {
    const char* name;
    const char* text;
    const char* entry;
};

// One document uses the native root and the other uses the vers: root, whose DTD is copied in
// beside each document.
const Kind kKinds[] = {
    {"native",
     "<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
     "</velmoraPackage>",
     "DocumentEncoding"},
    {"veo",
     "<vers:VERSEncapsulatedObject><vers:VEOFormatDescription><vers:Text>d</vers:Text>"
     "</vers:VEOFormatDescription><vers:Version>1.2</vers:Version><vers:SignedObject>"
     "<vers:ObjectMetadata><vers:ObjectType>Record</vers:ObjectType></vers:ObjectMetadata>"
     "<vers:ObjectContent><vers:Record><vers:RecordMetadata/></vers:Record></vers:ObjectContent>"
     "</vers:SignedObject></vers:VERSEncapsulatedObject>",
     "vers:Encoding"},
};

TEST(EditingSequence, DocumentsStaySoundUnderRandomCommands) {
    for (const Kind& kind : kKinds) {
        test::TempDir dir;
        fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers.dtd", dir / "vers.dtd");
        platform::VelpackSettings settings;
        test::ScriptedMessages messages;
        test::ScriptedFiles files;
        DocumentViews views;
        DocumentSession session(dir.path(), settings, messages, files, views);
        ASSERT_TRUE(session.OpenDocumentFile(dir.write("doc.xmlp", kind.text)));
        test::ScriptedDialogs dialogs;
        engine::NullLog log;
        StructureEditor editor(session, messages, dialogs, log);
        // The fixed seed 11 replays the same 400 steps on every run, so a failure reported by step
        // number can be reproduced.
        std::mt19937 random(11);
        int fileNumber = 0;

        for (int step = 0; step < 400; ++step) {
            // Nodes are gathered again on each step because the previous command may have added,
            // moved or deleted some.
            std::vector<pugi::xml_node> nodes = descendants(session.model.dom());
            const pugi::xml_node node = nodes[random() % nodes.size()];
            // Texts with "<", "&" and an entity spelling test the escaping during the round trip
            // below.
            const std::string texts[] = {"plain", "a < b & c", "R&amp;D", "caf\xc3\xa9"};
            dialogs.texts = {texts[random() % 4]};
            dialogs.pairs = {std::pair<std::string, std::string>{"k", texts[random() % 4]}};
            dialogs.choices.clear();
            // Eight std::nullopt choices are queued, so any chooser this step opens gets no
            // selection.
            for (int i = 0; i < 8; ++i) {
                dialogs.choices.push_back(std::nullopt);
            }
            // Whatever the step asks, if it asks at all.
            messages.answerEvery(random() % 2 ? MessageAnswer::Yes : MessageAnswer::No);
            // Sixteen outcomes: 0 to 14 are listed and 15 falls to default; every random() call
            // shares one generator, so adding or reordering a draw changes all later steps.
            switch (random() % 16) {
                case 0:
                    editor.InsertText(node);
                    break;
                case 1:
                    editor.InsertComment(node);
                    break;
                case 2:
                    editor.AddTextAsChild(node);
                    break;
                case 3:
                    editor.Duplicate(node);
                    break;
                case 4:
                    editor.Promote(node);
                    break;
                case 5:
                    editor.Demote(node);
                    break;
                case 6:
                    editor.MoveUp(node);
                    break;
                case 7:
                    editor.MoveDown(node);
                    break;
                case 8:
                    editor.Normalize(node);
                    break;
                case 9:
                    editor.DeleteNode(node);
                    break;
                case 10:
                    editor.AddAttribute(node);
                    break;
                case 11:
                    editor.EditNodeContent(node);
                    break;
                case 12: {
                    // Picks the first candidate of each chooser, building skeletons.
                    const GroupSplit candidates = session.dtd.ChildCandidates(node.name());
                    dialogs.choices.clear();
                    // An EMPTY or undeclared element has a count of 0 or -10, which leaves the
                    // chooser queue empty.
                    if (candidates.count > 0) {
                        // One random candidate replaces the queued nullopts.
                        dialogs.choices = {candidates.items[random() % candidates.items.size()]};
                    }
                    editor.addElementAsChild(node);
                    break;
                }
                case 13:
                    // Each added file gets a new name, f0.txt, f1.txt and so on, under "in/",
                    // which is the mark the entry check below looks for.
                    dialogs.files = {std::vector<fs::path>{
                        dir.write("in/f" + std::to_string(fileNumber++) + ".txt", "x")}};
                    editor.addFiles();
                    break;
                case 14:
                    // The guard avoids random() % 0, which is undefined for an empty list.
                    if (!session.included.empty()) {
                        messages.answer(MessageAnswer::Yes);
                        editor.removeFile(random() % session.included.size());
                    }
                    break;
                default:
                    editor.InsertCData(node);
            }

            // Reading drops white-space-only text (NormalizeData) and reads adjacent texts as
            // one; all else must come back.
            const std::string text = session.model.serialize();
            // A throw here means the serialised text is not well-formed XML.
            XmlDocument back;
            ASSERT_NO_THROW(back.loadText(text)) << kind.name << " step " << step << "\n" << text;
            // expected starts as a copy of the live DOM and is then changed the same way reading
            // changes it, so the two serialisations can be compared.
            XmlDocument expected;
            expected.dom().reset(session.model.dom());
            // The document node is included along with every element, since a run of text can sit
            // under any of them.
            std::vector<pugi::xml_node> parents{expected.dom()};
            for (pugi::xml_node n : descendants(expected.dom())) {
                if (n.type() == pugi::node_element) {
                    parents.push_back(n);
                }
            }
            for (pugi::xml_node element : parents) {
                for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
                    // Following text siblings are folded into n and removed, e.g. "a", "b", "c"
                    // becomes "abc"; n itself stays, so the for loop then moves past it.
                    while (n.type() == pugi::node_pcdata &&
                           n.next_sibling().type() == pugi::node_pcdata) {
                        const pugi::xml_node next = n.next_sibling();
                        n.set_value((std::string(n.value()) + next.value()).c_str());
                        element.remove_child(next);
                    }
                }
            }
            // Blank texts are removed only after merging: " " followed by "x" must first become "
            // x", which is kept, whereas removing first would lose the blank.
            for (pugi::xml_node n : descendants(expected.dom())) {
                if (n.type() == pugi::node_pcdata && std::string_view(n.value()).find_first_not_of(
                                                         " \t\r\n") == std::string_view::npos) {
                    n.parent().remove_child(n);
                }
            }
            ASSERT_EQ(back.serialize(), expected.serialize()) << kind.name << " step " << step;

            // Every listed entry is in the document, once; an entry that is not listed is one
            // that Insert Element built and that has no file yet.
            std::size_t listedEntries = 0;
            for (pugi::xml_node n : descendants(session.model.documentElement())) {
                if (n.type() != pugi::node_element || std::string_view(n.name()) != kind.entry) {
                    continue;
                }
                // file.entry == n compares node handles, so only the very same node counts.
                std::size_t listed = 0;
                for (const IncludedFile& file : session.included) {
                    listed += file.entry == n ? 1 : 0;
                }
                // The same entry listed twice fails here.
                ASSERT_LE(listed, 1u) << kind.name << " step " << step;
                listedEntries += listed;
                if (listed == 0) {
                    // local-name() matches FileIdentifier with or without the vers: prefix; the
                    // text is gathered from every descendant text, and a missing identifier gives
                    // an empty path, which passes.
                    const pugi::xml_node identifier =
                        n.select_node(".//*[local-name()='FileIdentifier']").node();
                    std::string path;
                    for (pugi::xml_node t : descendants(identifier)) {
                        path += t.type() == pugi::node_pcdata ? t.value() : "";
                    }
                    ASSERT_EQ(path.find("/in/"), std::string::npos)
                        << kind.name << " step " << step;
                }
            }
            // Equal totals mean every list record points at an entry still present in the
            // document.
            ASSERT_EQ(listedEntries, session.included.size()) << kind.name << " step " << step;
        }
    }
}

}  // namespace
}  // namespace vel::editor
