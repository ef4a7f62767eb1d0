#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vel::packaging {

enum class SkeletonKind { Native, VeoRecord, VeoFile };

// The text of a fresh document of the kind, one element tag per line. The namespace values
// are the settings' values; an empty one leaves its declaration out.
std::vector<std::string> DocumentSkeletonLines(SkeletonKind kind, const std::string& xmlnsVers,
                                               const std::string& xmlnsNaa);
std::string DocumentSkeletonText(SkeletonKind kind, const std::string& xmlnsVers,
                                 const std::string& xmlnsNaa);

// The choices of the two "Create New File" dialogs, in their radio group's order.
enum class NewNativeChoice { CreatePackage, CreateTemplate };
enum class NewVeoChoice { CreatePackage, CreateTemplate, CreateVeoFile };
enum class VeoTemplateType { Record, File };

inline constexpr const char* kNewTemplateOpenFailed = "Unable to open the document template.";

// "&Ok" of each dialog: empty when it may close, else the error box's text. The template
// field is trimmed before the checks and ignored for "Create Template".
std::string CheckNewNativeTemplate(NewNativeChoice choice, const std::string& templateField);
std::string CheckNewVeoTemplate(NewVeoChoice choice, const std::string& templateField);

// Whether the dialog's template field, browse button and default check box are usable.
inline bool NewTemplateFieldEnabled(NewNativeChoice c) {
    return c != NewNativeChoice::CreateTemplate;
}
inline bool NewTemplateFieldEnabled(NewVeoChoice c) {
    return c != NewVeoChoice::CreateTemplate;
}

}  // namespace vel::packaging
