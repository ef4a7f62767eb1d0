#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/document_session.h"
#include "engine/log_sink.h"

namespace vel::editor {

// The small dialogs the structure commands drive; each returns nothing on Cancel.
class EditorDialogs {
  public:
    virtual ~EditorDialogs() = default;
    virtual std::optional<std::string> askText(const std::string& text) = 0;     // TTextForm
    virtual std::optional<std::string> askComment(const std::string& text) = 0;  // TCommentForm
    // TPIForm and TAttributeForm: (name, value); the dialogs refuse a blank name themselves.
    virtual std::optional<std::pair<std::string, std::string>> askProcessingInstruction(
        const std::string& target, const std::string& data) = 0;
    virtual std::optional<std::pair<std::string, std::string>> askAttribute(
        const std::string& name, const std::string& value) = 0;
    // The "Select Element" chooser: the row picked.
    virtual std::optional<std::string> chooseElement(const std::vector<std::string>& rows,
                                                     const std::string& prompt) = 0;
    // AddFileDialog: the files chosen (several only when `several`).
    virtual std::optional<std::vector<std::filesystem::path>> chooseFiles(
        bool several, const std::filesystem::path& folder) = 0;
    // Tremfilesdlg: the rows checked, starting from the rows in `checked`.
    virtual std::optional<std::vector<std::size_t>> chooseFilesToRemove(
        const std::vector<std::string>& rows, const std::vector<std::size_t>& checked) = 0;
};

inline constexpr const char* kProtectedNode = "This is a protected node and cannot be edited.";

// The Structure tab's commands and the included-files commands on the open document. Each
// command checks its own condition and shows its refusal text; the "can" queries tell the
// window's update handlers whether to enable it.
class StructureEditor {
  public:
    StructureEditor(DocumentSession& session, platform::UserMessages& messages,
                    EditorDialogs& dialogs, engine::LogSink& log);

    // Insert Comment, Insert Processing Instruction, Duplicate and Delete Node need a node.
    bool hasSelection(pugi::xml_node node) const { return static_cast<bool>(node); }
    bool canInsertText(pugi::xml_node node) const;  // also Insert CDATA Section
    // An element: Add Text, CDATA or Element as Child, Normalize, the attribute commands.
    bool canAddChild(pugi::xml_node node) const;
    bool canPromote(pugi::xml_node node) const;
    bool canDemote(pugi::xml_node node) const;
    // The XML declaration stays the first node: nothing moves before it, it moves nowhere.
    bool canMoveUp(pugi::xml_node node) const {
        return node && node.previous_sibling() &&
               node.previous_sibling().type() != pugi::node_declaration &&
               node.type() != pugi::node_declaration;
    }
    bool canMoveDown(pugi::xml_node node) const {
        return node && node.next_sibling() && node.type() != pugi::node_declaration;
    }

    bool InsertText(pugi::xml_node node);
    bool InsertComment(pugi::xml_node node);
    bool InsertProcessingInstruction(pugi::xml_node node);
    bool InsertCData(pugi::xml_node node);
    bool AddTextAsChild(pugi::xml_node node);
    bool AddCDataAsChild(pugi::xml_node node);
    bool EditNodeContent(pugi::xml_node node);
    // Edits a node as opening it in the tree does: content for text, CDATA, comments and
    // instructions; an empty element that takes only text gets its file reference (at an
    // identifier place) or a text to type. True when the model changed.
    bool editNode(pugi::xml_node node);
    bool Duplicate(pugi::xml_node node);
    bool Promote(pugi::xml_node node);
    bool Demote(pugi::xml_node node);
    bool MoveUp(pugi::xml_node node);
    bool MoveDown(pugi::xml_node node);
    bool Normalize(pugi::xml_node node);
    // Returns the node to select afterwards (the former next sibling), or nothing.
    std::optional<pugi::xml_node> DeleteNode(pugi::xml_node node);

    bool AddAttribute(pugi::xml_node element);
    bool EditFullAttribute(pugi::xml_node element, const std::string& name);
    bool RemoveAttribute(pugi::xml_node element, const std::string& name);
    bool AddGuid(pugi::xml_node element);
    bool SetAttributeValue(pugi::xml_node element, const std::string& name,
                           const std::string& value);

    // The clipboard text of a node: with its subtree, or a copy without children; the whole
    // document without a node.
    std::string copyText(pugi::xml_node node, bool withChildren) const;

    // DTD-guided insertion.
    bool insertElement(pugi::xml_node node);
    bool addElementAsChild(pugi::xml_node node);

    // Included files.
    bool addFiles();
    bool removeFile(std::size_t index);
    bool removeFiles();
    bool CanRemoveNode(pugi::xml_node node) const;
    // The list view's rows: display form of each reference, in list order.
    std::vector<std::string> fileRows() const;

    // Text shown for editing a stored text, and how typed text is stored.
    static std::string resolveForEditing(std::string text);
    static std::string escapeTypedText(const std::string& text);

  private:
    using Check = std::string (*)(std::string_view);
    bool refuse(const std::string& text);
    // The text or comment dialog until what is typed passes `check` or the user cancels; a
    // refusal shows why and brings the dialog back with the text as typed.
    std::optional<std::string> askChecked(bool comment, std::string text, Check check);
    // The processing instruction dialog, checked likewise; the target comes back trimmed.
    // A target of "vmcompression" is refused and ends the command.
    std::optional<std::pair<std::string, std::string>> askInstruction(std::string target,
                                                                      std::string data);
    // The attribute dialog, checked likewise; the name comes back trimmed. `element` and
    // `current` tell which other attribute names are taken when renaming.
    std::optional<std::pair<std::string, std::string>> askAttributeChecked(
        pugi::xml_node element, pugi::xml_attribute current);
    // Whether Promote or Demote would move a node of the file machinery out of or into place.
    bool movesMachinery(pugi::xml_node node, pugi::xml_node into) const;
    // The insert-before commands: the selection and protection checks, then the new node.
    bool mayInsertBefore(pugi::xml_node node, bool insideElement, bool elementsExempt,
                         const char* refusal);
    bool insertBefore(pugi::xml_node node, pugi::xml_node_type type,
                      const std::optional<std::string>& value);
    bool isFileReferencePlace(pugi::xml_node element) const;
    // `fromEditing`: the messages of content editing and double-click; `addData`: give the
    // entry its data element when it has none.
    bool fileReference(pugi::xml_node identifier, pugi::xml_node textNode, pugi::xml_node entry,
                       bool fromEditing, bool addData);
    bool insertElementInto(pugi::xml_node parent, const std::string& parentName, bool asChild);
    void detach(std::size_t index);
    void changed();

    DocumentSession& session_;
    platform::UserMessages& messages_;
    EditorDialogs& dialogs_;
    engine::LogSink& log_;
    std::filesystem::path lastFileFolder_;
};

// A GUID in its registry text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::string newGuid();

}  // namespace vel::editor
