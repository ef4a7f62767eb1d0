/*
 * Carries out the structure editing commands on the session's document: inserting, editing, moving
 * and deleting nodes and attributes, and adding or removing included files. Each command checks
 * its conditions, and where it refuses it shows an error and returns false through refuse;
 * otherwise it asks the user through the dialogs, changes the DOM, and calls changed to mark the
 * session edited. The file machinery (entry, data and identifier elements) is guarded by
 * IsPackageMachineryNode and CanRemoveNode, which consult the included list. addFiles builds
 * entries and records them in that list, and detach removes them again with their embedded data.
 */
#include "editor/structure_editor.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "engine/file_io.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::editor {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

namespace {

bool named(pugi::xml_node node, const char* name) {
    // The name must match exactly, letter case included; a null node or a non-element gives false.
    return node && node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

bool isDocument(pugi::xml_node node) {
    return node && node.type() == pugi::node_document;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // text, such as "&" to "&amp;", is not scanned again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The element names of the file machinery for a document kind.
struct Machinery {
    const char* entry;
    const char* data;
    const char* identifier;
    const char* metadata;
};
// Native package names; kVeo below gives the same roles with the vers: prefix.
constexpr Machinery kNative{"DocumentEncoding", "DocumentData", "FileIdentifier",
                            "EncodingMetadata"};
constexpr Machinery kVeo{"vers:Encoding", "vers:DocumentData", "vers:FileIdentifier",
                         "vers:EncodingMetadata"};

// Returns the first element of that exact name met in descendants(root), or an empty node.
pugi::xml_node findBelow(pugi::xml_node root, const char* name) {
    for (pugi::xml_node node : descendants(root)) {
        if (named(node, name)) {
            return node;
        }
    }
    return {};
}

// An existing element is reused wherever it lies below the parent, not only among its direct
// children.
pugi::xml_node findOrAppend(pugi::xml_node parent, const char* name) {
    pugi::xml_node found = findBelow(parent, name);
    return found ? found : parent.append_child(name);
}

// Writes a node's XML text as the model writes it.
std::string nodeText(const XmlDocument& model, pugi::xml_node node, bool withChildren) {
    XmlDocument copy(model.options());
    // Non-elements are always copied whole; an element without its children goes through
    // shallowCopy.
    if (withChildren || node.type() != pugi::node_element) {
        copy.dom().append_copy(node);
    } else {
        shallowCopy(node, copy.dom(), {});
    }
    return copy.serialize();
}

}  // namespace

// Fills 16 bytes from an mt19937_64 seeded by two random_device draws joined into 64 bits, each
// byte taking the low 8 bits of one draw. It then sets the version and variant bits and writes
// uppercase hex in braces with dashes before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12
// digits.
std::string newGuid() {
    static std::random_device device;
    std::mt19937_64 random(device() ^ (static_cast<std::uint64_t>(device()) << 32));
    unsigned char bytes[16];
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits of byte 8 become binary 10, the variant bits of a standard UUID.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out + "}";
}

StructureEditor::StructureEditor(DocumentSession& session, platform::UserMessages& messages,
                                 EditorDialogs& dialogs, engine::LogSink& log)
    : session_(session), messages_(messages), dialogs_(dialogs), log_(log) {}

// Always returns false, so a command can end with "return refuse(...)".
bool StructureEditor::refuse(const std::string& text) {
    messages_.show(MessageKind::Error, text, MessageButtons::Ok);
    return false;
}

std::optional<std::string> StructureEditor::askChecked(bool comment, std::string text,
                                                       Check check) {
    // Asks again until the text passes the check or the user cancels; a rejected text is offered
    // again so the user can correct it.
    for (;;) {
        auto typed = comment ? dialogs_.askComment(text) : dialogs_.askText(text);
        if (!typed) {
            return std::nullopt;
        }
        const std::string why = check(*typed);
        if (why.empty()) {
            return typed;
        }
        refuse(why);
        text = std::move(*typed);
    }
}

std::optional<std::pair<std::string, std::string>> StructureEditor::askInstruction(
    std::string target, std::string data) {
    for (;;) {
        auto typed = dialogs_.askProcessingInstruction(target, data);
        if (!typed) {
            return std::nullopt;
        }
        // The target is trimmed before any check, and the compression and fixity targets end the
        // dialog at once instead of asking again.
        typed->first = engine::trim(typed->first);
        if (typed->first == engine::tags::kCompressionTarget ||
            typed->first == engine::tags::kFixityTarget) {
            refuse("The " + typed->first + " processing instruction cannot be added.");
            return std::nullopt;
        }
        // The data is checked only when the target passed, so at most one reason is shown per
        // round.
        std::string why = checkInstructionTarget(typed->first);
        if (why.empty()) {
            why = checkInstructionData(typed->second);
        }
        if (why.empty()) {
            return typed;
        }
        refuse(why);
        target = typed->first;
        data = typed->second;
    }
}

std::optional<std::pair<std::string, std::string>> StructureEditor::askAttributeChecked(
    pugi::xml_node element, pugi::xml_attribute current) {
    // A new attribute starts with an empty name and value.
    std::string name = current ? current.name() : "";
    std::string value = current ? current.value() : "";
    for (;;) {
        auto typed = dialogs_.askAttribute(name, value);
        if (!typed) {
            return std::nullopt;
        }
        typed->first = engine::trim(typed->first);
        std::string why = checkName(typed->first);
        if (why.empty()) {
            why = checkText(typed->second);
        }
        const pugi::xml_attribute taken = element.attribute(typed->first.c_str());
        // The clash test runs only when editing an existing attribute; when adding, a taken name
        // passes and AddAttribute overwrites that attribute's value.
        if (why.empty() && current && taken && taken != current) {
            why = "The element already has an attribute named \"" + typed->first + "\".";
        }
        if (why.empty()) {
            return typed;
        }
        refuse(why);
        name = typed->first;
        value = typed->second;
    }
}

void StructureEditor::changed() {
    session_.noteEdited();
}

std::string StructureEditor::resolveForEditing(std::string text) {
    // "&amp;" is resolved last, so "&amp;lt;" becomes "&lt;" and not "<".
    text = replaceAll(std::move(text), "&lt;", "<");
    text = replaceAll(std::move(text), "&gt;", ">");
    text = replaceAll(std::move(text), "&apos;", "'");
    text = replaceAll(std::move(text), "&quot;", "\"");
    return replaceAll(std::move(text), "&amp;", "&");
}

std::string StructureEditor::escapeTypedText(const std::string& typed) {
    std::string text;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        text += typed[i];
        // Only an '&' followed by a blank is escaped to "&amp;"; any other '&' stays as typed, so
        // entity references pass through. For example "a & b<" becomes "a &amp; b&lt;".
        if (typed[i] == '&' && i + 1 < typed.size() && engine::isBlankChar(typed[i + 1])) {
            text += "amp;";
        }
    }
    text = replaceAll(std::move(text), "<", "&lt;");
    text = replaceAll(std::move(text), ">", "&gt;");
    text = replaceAll(std::move(text), "'", "&apos;");
    return replaceAll(std::move(text), "\"", "&quot;");
}

// --- enabling -------------------------------------------------------------------------------

bool StructureEditor::canInsertText(pugi::xml_node node) const {
    // Text may not go at document level, beside the document element.
    return node && !isDocument(node.parent());
}

bool StructureEditor::canAddChild(pugi::xml_node node) const {
    return node && node.type() == pugi::node_element;
}

bool StructureEditor::canPromote(pugi::xml_node node) const {
    // A child of the document element may not go beside it: the document would have two roots.
    return node && !isDocument(node.parent()) && node != session_.model.documentElement() &&
           !isDocument(node.parent().parent());
}

bool StructureEditor::canDemote(pugi::xml_node node) const {
    // The node needs an element just before it to become that element's child.
    return node && node.previous_sibling().type() == pugi::node_element;
}

// --- inserting ------------------------------------------------------------------------------

bool StructureEditor::mayInsertBefore(pugi::xml_node node, bool insideElement, bool elementsExempt,
                                      const char* refusal) {
    // Nothing goes before the XML declaration, which must open the text.
    if ((insideElement ? !canInsertText(node) : !node) || node.type() == pugi::node_declaration) {
        return refuse(refusal);
    }
    // With elementsExempt, a machinery element may still have a comment, CDATA or instruction put
    // before it, but never text.
    if ((!elementsExempt || node.type() != pugi::node_element) &&
        IsPackageMachineryNode(node, session_.vers())) {
        return refuse(kProtectedNode);
    }
    return true;
}

bool StructureEditor::insertBefore(pugi::xml_node node, pugi::xml_node_type type,
                                   const std::optional<std::string>& value) {
    // A cancelled dialog arrives as nullopt, and nothing changes.
    if (!value) {
        return false;
    }
    node.parent().insert_child_before(type, node).set_value(value->c_str());
    changed();
    return true;
}

bool StructureEditor::InsertText(pugi::xml_node node) {
    // Thanks to &&, the dialog appears only after mayInsertBefore has passed.
    return mayInsertBefore(node, true, false,
                           "No node selected or cannot insert text at this level.") &&
           insertBefore(node, pugi::node_pcdata, askChecked(false, "", checkText));
}

bool StructureEditor::InsertComment(pugi::xml_node node) {
    return mayInsertBefore(node, false, true, "No node selected.") &&
           insertBefore(node, pugi::node_comment, askChecked(true, "", checkComment));
}

bool StructureEditor::InsertCData(pugi::xml_node node) {
    return mayInsertBefore(node, true, true,
                           "No node selected or cannot insert CDATA section at this level.") &&
           insertBefore(node, pugi::node_cdata, askChecked(false, "", checkCData));
}

bool StructureEditor::InsertProcessingInstruction(pugi::xml_node node) {
    if (!mayInsertBefore(node, false, true, "No node selected.")) {
        return false;
    }
    const auto pi = askInstruction("", "");
    if (!pi) {
        return false;
    }
    // The new instruction goes right before the selected node, as a sibling.
    pugi::xml_node created = node.parent().insert_child_before(pugi::node_pi, node);
    created.set_name(pi->first.c_str());
    created.set_value(pi->second.c_str());
    changed();
    return true;
}

bool StructureEditor::AddCDataAsChild(pugi::xml_node node) {
    if (!canAddChild(node)) {
        return refuse("No node selected or cannot add CDATA section below this node.");
    }
    if (IsPackageMachineryNode(node, session_.vers())) {
        return refuse(kProtectedNode);
    }
    const auto text = askChecked(false, "", checkCData);
    if (!text) {
        return false;
    }
    node.append_child(pugi::node_cdata).set_value(text->c_str());
    changed();
    return true;
}

bool StructureEditor::isFileReferencePlace(pugi::xml_node element) const {
    // In VERS only vers:Text under vers:FileIdentifier under vers:EncodingMetadata holds a
    // reference; in native any FileIdentifier does, except in a template.
    if (session_.vers()) {
        return named(element, "vers:Text") && named(element.parent(), "vers:FileIdentifier") &&
               named(element.parent().parent(), "vers:EncodingMetadata");
    }
    return named(element, "FileIdentifier") && !session_.templateFlag();
}

bool StructureEditor::AddTextAsChild(pugi::xml_node node) {
    if (!canAddChild(node)) {
        return refuse("No node selected or cannot add text below this node.");
    }
    // The test is a plain text search for "#PCDATA" in the model.
    if (session_.dtd.ContentModelOf(node.name()).find("#PCDATA") == std::string::npos) {
        return refuse("DTD does not allow text below this node.");
    }
    if (named(node, session_.vers() ? "vers:DocumentData" : "DocumentData")) {
        return refuse(kProtectedNode);
    }
    if (isFileReferencePlace(node)) {
        // An empty reference place opens the file chooser instead of a text dialog; its entry is
        // the ancestor three levels up (VERS) or two (native), as addFiles builds it.
        if (node.first_child()) {
            return refuse(kProtectedNode);
        }
        const pugi::xml_node entry =
            session_.vers() ? node.parent().parent().parent() : node.parent().parent();
        return fileReference(node, {}, entry, false, false);
    }
    const auto text = askChecked(false, "", checkText);
    if (!text) {
        return false;
    }
    node.append_child(pugi::node_pcdata).set_value(text->c_str());
    changed();
    return true;
}

bool StructureEditor::fileReference(pugi::xml_node identifier, pugi::xml_node textNode,
                                    pugi::xml_node entry, bool fromEditing, bool addData) {
    // A template takes no file references; it returns false without a message.
    if (session_.templateFlag()) {
        return false;
    }
    const auto chosen = dialogs_.chooseFiles(false, lastFileFolder_);
    if (!chosen || chosen->empty()) {
        return false;
    }
    if (chosen->size() > 1) {
        messages_.show(MessageKind::Information, "You can only select a single file here.",
                       MessageButtons::Ok);
        return false;
    }
    const fs::path path = chosen->front();
    // The folder is kept for the next chooser even when the file is then rejected as a duplicate.
    lastFileFolder_ = path.parent_path();
    if (session_.included.IsFileIncluded(path.string())) {
        messages_.show(
            MessageKind::Information,
            fromEditing && session_.vers()
                ? "The selected file:" + path.string() + "\nhas already been added to this package."
                : std::string("The selected file has already been added to this package."),
            MessageButtons::Ok);
        return false;
    }
    if (textNode) {
        // An existing text node gets the path; otherwise a new text child of the identifier holds
        // it.
        textNode.set_value(path.string().c_str());
    } else {
        identifier.append_child(pugi::node_pcdata).set_value(path.string().c_str());
    }
    session_.included.add(path.string(), entry);
    const char* data = session_.vers() ? "vers:DocumentData" : "DocumentData";
    // With addData, a DocumentData element is appended only when the entry has no direct child of
    // that name.
    if (addData && !entry.child(data)) {
        entry.append_child(data);
    }
    return true;
}

// --- content editing ------------------------------------------------------------------------

bool StructureEditor::EditNodeContent(pugi::xml_node node) {
    if (!node) {
        return false;
    }
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata: {
            const pugi::xml_node parent = node.parent();
            const bool place = session_.vers()
                                   ? (named(parent, "vers:Text") &&
                                      named(parent.parent(), "vers:FileIdentifier") &&
                                      named(parent.parent().parent(), "vers:EncodingMetadata"))
                                   : named(parent, "FileIdentifier");
            if (node.type() == pugi::node_pcdata && place) {
                // A reference that is already filled is protected; only a blank one can be set,
                // and only through the file chooser.
                if (!engine::trimView(node.value()).empty()) {
                    return refuse(kProtectedNode);
                }
                const pugi::xml_node entry =
                    session_.vers() ? parent.parent().parent().parent() : parent.parent().parent();
                return fileReference(parent, node, entry, true, true);
            }
            const bool text = node.type() == pugi::node_pcdata;
            // Text is shown with entities resolved and escaped again when written back; CDATA is
            // edited as it stands.
            const auto edited = askChecked(
                false, text ? resolveForEditing(node.value()) : std::string(node.value()),
                text ? checkText : checkCData);
            if (!edited) {
                return false;
            }
            node.set_value(text ? escapeTypedText(*edited).c_str() : edited->c_str());
            changed();
            return true;
        }
        case pugi::node_pi: {
            if (std::string_view(node.name()) == engine::tags::kCompressionTarget ||
                std::string_view(node.name()) == engine::tags::kFixityTarget) {
                return refuse(kProtectedNode);
            }
            const auto pi = askInstruction(node.name(), node.value());
            if (!pi) {
                return false;
            }
            node.set_name(pi->first.c_str());
            node.set_value(pi->second.c_str());
            changed();
            return true;
        }
        case pugi::node_comment: {
            // Comments inside the data element are protected; detach reads the embedded-data key
            // from them.
            if (named(node.parent(), session_.vers() ? "vers:DocumentData" : "DocumentData")) {
                return refuse(kProtectedNode);
            }
            const auto text = askChecked(true, node.value(), checkComment);
            if (!text) {
                return false;
            }
            node.set_value(text->c_str());
            changed();
            return true;
        }
        default:
            return false;
    }
}

bool StructureEditor::editNode(pugi::xml_node node) {
    if (!node) {
        return false;
    }
    if (node.type() != pugi::node_element) {
        return EditNodeContent(node);
    }
    // Only a childless element whose model is exactly "(#PCDATA)", and not the data element, can
    // be edited this way.
    if (node.first_child() || session_.dtd.ContentModelOf(node.name()) != "(#PCDATA)" ||
        named(node, session_.vers() ? "vers:DocumentData" : "DocumentData")) {
        return false;
    }
    if (isFileReferencePlace(node)) {
        if (session_.templateFlag()) {
            return false;
        }
        const pugi::xml_node entry =
            session_.vers() ? node.parent().parent().parent() : node.parent().parent();
        return fileReference(node, {}, entry, true, false);
    }
    // The empty text stays when the dialog is cancelled, as the user left it.
    EditNodeContent(node.append_child(pugi::node_pcdata));
    return true;
}

// --- moving ---------------------------------------------------------------------------------

bool StructureEditor::Duplicate(pugi::xml_node node) {
    if (!node) {
        return refuse("No node selected.");
    }
    if (node == session_.model.documentElement()) {
        return refuse("You are not allowed to duplicate the document element.");
    }
    if (node.type() == pugi::node_declaration) {
        return refuse("No node selected.");  // a second declaration could not be read
    }
    // A copy of an included file's entry would carry its file outside the list.
    for (const IncludedFile& file : session_.included) {
        // Walking up from each entry refuses the node when it is an entry or any ancestor of one.
        for (pugi::xml_node up = file.entry; up; up = up.parent()) {
            if (up == node) {
                return refuse(kProtectedNode);
            }
        }
    }
    // A node without children is copied whole without asking.
    bool withChildren = true;
    if (node.first_child()) {
        const MessageAnswer answer = messages_.show(
            MessageKind::Confirmation, "Do you want to also want to duplicate children?",
            MessageButtons::YesNoCancel);
        if (answer == MessageAnswer::Cancel) {
            return false;
        }
        withChildren = answer == MessageAnswer::Yes;
    }
    pugi::xml_node parent = node.parent();
    if (withChildren) {
        // The copy goes right after the original; for No, an element is copied without its
        // children into the same place, before the original's next sibling.
        parent.insert_copy_after(node, node);
    } else if (node.type() == pugi::node_element) {
        shallowCopy(node, parent, node.next_sibling());
    } else {
        parent.insert_copy_after(node, node);
    }
    changed();
    return true;
}

bool StructureEditor::Promote(pugi::xml_node node) {
    if (!canPromote(node)) {
        return refuse("No node selected or cannot promote this node.");
    }
    pugi::xml_node parent = node.parent();
    if (movesMachinery(node, parent.parent())) {
        return refuse(kProtectedNode);
    }
    // The node moves to just after its former parent, under the grandparent.
    parent.parent().insert_move_after(node, parent);
    changed();
    return true;
}

bool StructureEditor::movesMachinery(pugi::xml_node node, pugi::xml_node into) const {
    // The node itself: a file's entry, its parts and their ancestors, and the data and
    // identifier places. The destination: nothing may go into a data or identifier element.
    return !CanRemoveNode(node) || IsPackageMachineryNode(node, session_.vers()) ||
           (into.type() == pugi::node_element && IsPackageMachineryNode(into, session_.vers()));
}

bool StructureEditor::Demote(pugi::xml_node node) {
    if (!canDemote(node)) {
        return refuse("No node selected or cannot demote this node.");
    }
    pugi::xml_node target = node.previous_sibling();
    if (movesMachinery(node, target)) {
        return refuse(kProtectedNode);
    }
    // The moved subtree's height added to the new parent's level must stay within
    // kMaxNestingDepth.
    if (nestingLevel(target) + subtreeHeight(node) > kMaxNestingDepth) {
        return refuse("Elements cannot nest more than " + std::to_string(kMaxNestingDepth) +
                      " levels deep.");
    }
    // The demoted node becomes the first child of its former previous sibling.
    if (target.first_child()) {
        target.insert_move_before(node, target.first_child());
    } else {
        target.append_move(node);
    }
    changed();
    return true;
}

bool StructureEditor::MoveUp(pugi::xml_node node) {
    if (!canMoveUp(node)) {
        return refuse("No node selected or cannot move this node up.");
    }
    node.parent().insert_move_before(node, node.previous_sibling());
    changed();
    return true;
}

bool StructureEditor::MoveDown(pugi::xml_node node) {
    if (!canMoveDown(node)) {
        return refuse("No node selected or cannot move this node down.");
    }
    node.parent().insert_move_after(node, node.next_sibling());
    changed();
    return true;
}

bool StructureEditor::Normalize(pugi::xml_node node) {
    if (!canAddChild(node)) {
        return refuse("No element node selected...cannot normalize.");
    }
    // The selected element comes first, then every element below it.
    std::vector<pugi::xml_node> elements{node};
    for (pugi::xml_node n : descendants(node)) {
        if (n.type() == pugi::node_element) {
            elements.push_back(n);
        }
    }
    for (pugi::xml_node element : elements) {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            // Neighbouring text nodes are joined with one blank, and the while loop takes whole
            // runs, so "a", "b", "c" become "a b c"; CDATA is left alone.
            while (child.type() == pugi::node_pcdata &&
                   child.next_sibling().type() == pugi::node_pcdata) {
                pugi::xml_node next = child.next_sibling();
                child.set_value((std::string(child.value()) + " " + next.value()).c_str());
                element.remove_child(next);
            }
        }
    }
    changed();
    return true;
}

std::optional<pugi::xml_node> StructureEditor::DeleteNode(pugi::xml_node node) {
    if (!node) {
        refuse("No node selected.");
        return std::nullopt;
    }
    if (node == session_.model.documentElement()) {
        refuse("You are not allowed to remove the document element.");
        return std::nullopt;
    }
    if (!CanRemoveNode(node)) {
        refuse(
            "You are not allowed to remove this node.\nThere is a file referenced with it that "
            "needs to be removed using remove file.");
        return std::nullopt;
    }
    // The next sibling is taken before removal and returned, possibly empty; nullopt means the
    // removal was refused.
    const pugi::xml_node next = node.next_sibling();
    node.parent().remove_child(node);
    changed();
    return next;
}

// --- attributes -----------------------------------------------------------------------------

bool StructureEditor::AddAttribute(pugi::xml_node element) {
    if (!canAddChild(element)) {
        return false;
    }
    const auto attribute = askAttributeChecked(element, {});
    if (!attribute) {
        return false;
    }
    const std::string& name = attribute->first;
    // An existing attribute of the same name gets the new value instead of a second attribute.
    pugi::xml_attribute a = element.attribute(name.c_str());
    if (!a) {
        a = element.append_attribute(name.c_str());
    }
    a.set_value(attribute->second.c_str());
    changed();
    return true;
}

bool StructureEditor::EditFullAttribute(pugi::xml_node element, const std::string& name) {
    pugi::xml_attribute a = element.attribute(name.c_str());
    if (!a) {
        return false;
    }
    const auto attribute = askAttributeChecked(element, a);
    if (!attribute) {
        return false;
    }
    // The name and value are set together after askAttributeChecked has cleared any clash.
    a.set_name(attribute->first.c_str());
    a.set_value(attribute->second.c_str());
    changed();
    return true;
}

bool StructureEditor::RemoveAttribute(pugi::xml_node element, const std::string& name) {
    if (!element.remove_attribute(name.c_str())) {
        return false;
    }
    changed();
    return true;
}

bool StructureEditor::AddGuid(pugi::xml_node element) {
    if (!canAddChild(element)) {
        return false;
    }
    // Any existing id value is replaced by a fresh GUID.
    pugi::xml_attribute id = element.attribute(XmlDocument::kIdAttribute);
    if (!id) {
        id = element.append_attribute(XmlDocument::kIdAttribute);
    }
    id.set_value(newGuid().c_str());
    changed();
    return true;
}

bool StructureEditor::SetAttributeValue(pugi::xml_node element, const std::string& name,
                                        const std::string& value) {
    pugi::xml_attribute a = element.attribute(name.c_str());
    // A missing attribute or an unchanged value returns false with no message and no change.
    if (!a || value == a.value()) {
        return false;
    }
    if (const std::string why = checkText(value); !why.empty()) {
        return refuse(why);
    }
    a.set_value(value.c_str());
    changed();
    return true;
}

std::string StructureEditor::copyText(pugi::xml_node node, bool withChildren) const {
    // A null node copies the whole document.
    if (!node) {
        return session_.model.serialize();
    }
    return nodeText(session_.model, node, withChildren);
}

// --- included files -------------------------------------------------------------------------

bool StructureEditor::CanRemoveNode(pugi::xml_node node) const {
    const IncludedFileList& list = session_.included;
    // With no included files, nothing is protected.
    if (list.empty()) {
        return true;
    }
    const pugi::xml_node root = session_.model.documentElement();
    // A VERS document with a vers:File element anywhere below the root protects nothing.
    if (session_.vers() && findBelow(root, "vers:File")) {
        return true;
    }
    const Machinery& m = session_.vers() ? kVeo : kNative;
    const auto listed = [&](pugi::xml_node element) { return list.isListedEntry(element); };
    const auto owningEntryListed = [&](pugi::xml_node n) {
        for (pugi::xml_node up = n.parent(); up; up = up.parent()) {
            if (named(up, m.entry)) {
                return listed(up);
            }
        }
        return false;  // no owning entry
    };
    // A listed entry element itself can only go through file removal.
    if (named(node, m.entry) && listed(node)) {
        return false;
    }
    // A data element is protected when the nearest entry above it is listed; the identifier text
    // and identifier below follow the same rule.
    if (named(node, m.data)) {
        return !owningEntryListed(node);
    }
    if (node.type() == pugi::node_pcdata) {
        const bool identifierText =
            session_.vers()
                ? named(node.parent(), "vers:Text") &&
                      named(node.parent().parent(), m.identifier) &&
                      named(node.parent().parent().parent(), m.metadata)
                : named(node.parent(), m.identifier) && named(node.parent().parent(), m.metadata);
        return !identifierText || !owningEntryListed(node);
    }
    if (named(node, m.identifier)) {
        const bool inMetadata =
            named(node.parent(), m.metadata) && (!session_.vers() || node.parent().parent());
        return !inMetadata || !owningEntryListed(node);
    }
    if (node.type() == pugi::node_comment && named(node.parent(), m.data)) {
        return !owningEntryListed(node);
    }
    // A node holding a listed entry anywhere below it is protected; so is a direct child of a
    // listed entry.
    if (node.first_child()) {
        for (pugi::xml_node n : descendants(node)) {
            if (named(n, m.entry) && listed(n)) {
                return false;
            }
        }
    }
    return !(named(node.parent(), m.entry) && listed(node.parent()));
}

std::vector<std::string> StructureEditor::fileRows() const {
    std::vector<std::string> rows;
    for (const IncludedFile& file : session_.included) {
        rows.push_back(displayForm(file.reference));
    }
    return rows;
}

bool StructureEditor::addFiles() {
    pugi::xml_node root = session_.model.documentElement();
    if (!root) {
        return refuse("Cannot add files. There is no document loaded.");
    }
    if (session_.templateFlag()) {
        return refuse("This is a template file.\nFiles cannot be added.");
    }
    if (!session_.packageFile()) {
        return refuse("Files cannot be added to this file type.");
    }
    const auto chosen = dialogs_.chooseFiles(true, lastFileFolder_);
    if (!chosen || chosen->empty()) {
        return false;
    }
    // The folder of the first chosen file is remembered for the next chooser.
    lastFileFolder_ = chosen->front().parent_path();
    log_.clear();
    log_.add("Adding " + std::to_string(chosen->size()) + " files to package definition.");
    // Each file already in the list is logged and skipped; every other file gets a new entry
    // appended to the document.
    for (const fs::path& path : *chosen) {
        const std::string full = path.string();
        if (session_.included.IsFileIncluded(full)) {
            log_.add("Cannot add file: " + full);
            log_.add("File already exists in package definition.");
            continue;
        }
        log_.add("Adding " + full + " to package definition.");
        pugi::xml_node entry;
        if (!session_.vers()) {
            log_.add("Building Elements");
            // Native layout: DocumentEncoding holding DocumentMetadata,
            // EncodingMetadata/FileIdentifier with the path as text, and DocumentData.
            entry = root.append_child("DocumentEncoding");
            entry.append_child("DocumentMetadata");
            entry.append_child("EncodingMetadata")
                .append_child("FileIdentifier")
                .append_child(pugi::node_pcdata)
                .set_value(full.c_str());
            entry.append_child("DocumentData");
        } else {
            log_.add("Building VERS Elements");
            // The VERS containers are reused when present anywhere below and appended only when
            // missing.
            pugi::xml_node signedObject = findOrAppend(root, "vers:SignedObject");
            pugi::xml_node content = findOrAppend(signedObject, "vers:ObjectContent");
            pugi::xml_node record = findBelow(content, "vers:Record");
            if (!record) {
                // Files added earlier in this call stay added when this refusal ends the loop.
                if (findBelow(content, "vers:File")) {
                    return refuse(
                        "This VERS Encapsulated Object does not allow the addition of files, it "
                        "has the <vers:File> element.");
                }
                record = content.append_child("vers:Record");
            }
            pugi::xml_node document = findOrAppend(record, "vers:Document");
            entry = document.append_child("vers:Encoding");
            pugi::xml_node metadata = entry.append_child("vers:EncodingMetadata");
            // The empty text nodes are placeholders for the user to fill in.
            metadata.append_child("vers:FileEncoding")
                .append_child("vers:Text")
                .append_child(pugi::node_pcdata);
            metadata.append_child("vers:FileIdentifier")
                .append_child("vers:Text")
                .append_child(pugi::node_pcdata)
                .set_value(full.c_str());
            pugi::xml_node rendering = metadata.append_child("vers:FileRendering");
            rendering.append_child("vers:RenderingText")
                .append_child("vers:Text")
                .append_child(pugi::node_pcdata);
            rendering.append_child("vers:RenderingKeywords").append_child(pugi::node_pcdata);
            entry.append_child("vers:DocumentData");
        }
        session_.included.add(full, entry);
    }
    return true;
}

void StructureEditor::detach(std::size_t index) {
    const pugi::xml_node entry = session_.included.at(index).entry;
    if (entry) {
        const pugi::xml_node data =
            findBelow(entry, session_.vers() ? "vers:DocumentData" : "DocumentData");
        if (data) {
            // The embedded-data key is the text between the first "<!--" and "-->" in the data
            // element's XML; a positive end position means a comment was found.
            const std::string text = nodeText(session_.model, data, true);
            const auto between = engine::TextBetween(text, "<!--", "-->");
            if (between.endPosition > 0) {
                const std::string& key = between.text;
                session_.embedded.names.remove(key);
                if (const std::string* path = session_.embedded.data.find(key)) {
                    // The data file is deleted only when it is a temporary one; the key is dropped
                    // from both maps either way.
                    if (engine::isTemporaryDataFile(*path)) {
                        engine::removeFileQuietly(*path);
                    }
                    session_.embedded.data.remove(key);
                }
            }
        }
        // The entry element leaves the document before its list item is removed, so the list's
        // indexes and counts match what stays.
        entry.parent().remove_child(entry);
    }
    session_.included.removeAt(index);
}

bool StructureEditor::removeFile(std::size_t index) {
    if (index >= session_.included.size()) {
        return false;
    }
    // Only Yes goes on; No and Cancel both leave the file in place.
    if (messages_.show(MessageKind::Warning,
                       "You are about to remove the file from the package.  Are you sure?",
                       MessageButtons::YesNoCancel) != MessageAnswer::Yes) {
        return false;
    }
    detach(index);
    changed();
    return true;
}

bool StructureEditor::removeFiles() {
    if (session_.included.empty()) {
        return false;
    }
    // The dialog stays open after the refusals: the user's checks stay as they were.
    std::vector<std::size_t> previous;
    for (;;) {
        const auto checked = dialogs_.chooseFilesToRemove(fileRows(), previous);
        if (!checked) {
            return false;
        }
        previous = *checked;
        if (checked->empty()) {
            refuse("You have not selected any files to remove.");
            continue;
        }
        const MessageAnswer answer = messages_.show(
            MessageKind::Warning,
            "You are about to remove the selected files from the package.\nAre you sure?",
            MessageButtons::YesNoCancel);
        // No reopens the dialog; Cancel or any other answer ends without change.
        if (answer == MessageAnswer::No) {
            continue;
        }
        if (answer != MessageAnswer::Yes) {
            return false;
        }
        std::vector<std::size_t> rows = *checked;
        // Removing from the highest index down keeps the lower indexes valid; an index past the
        // current size is skipped.
        std::sort(rows.begin(), rows.end());
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (*it < session_.included.size()) {
                detach(*it);
                changed();
            }
        }
        return true;
    }
}

}  // namespace vel::editor
