/*
 * Builds the text of a fresh native, VERS record or VERS file document, one tag per line, and
 * checks the template file chosen in the two "Create New File" dialogs. Lines appends to a
 * caller's vector, and veoSkeleton and commonMetadata call it in document order, so the order of
 * calls is the order of the elements. sniffTemplate makes the checks both dialogs share (a
 * trimmed, non-empty path to an existing regular file that the sniffer can read), and each Check
 * function then adds its own rule on VEO content and embedded data.
 */
#include "packaging/new_document.h"

#include <system_error>

#include "engine/package_sniffer.h"

namespace vel::packaging {
namespace {

// Appends whole lines to a vector the caller owns, which must outlive it. Nothing checks that
// opens and closes balance, so each open needs its matching close, in nesting order.
class Lines {
  public:
    explicit Lines(std::vector<std::string>& out) : out_(out) {}
    void open(const std::string& name) { out_.push_back("<" + name + ">"); }
    void close(const std::string& name) { out_.push_back("</" + name + ">"); }
    // An empty element gets two blanks between its tags: leaf("naa:Language") gives
    // "<naa:Language>  </naa:Language>".
    void leaf(const std::string& name) { out_.push_back("<" + name + ">  </" + name + ">"); }
    void leaves(std::initializer_list<const char*> names) {
        for (const char* n : names)
            leaf(n);
    }
    void group(const std::string& name, std::initializer_list<const char*> names) {
        open(name);
        leaves(names);
        close(name);
    }
    // Each name becomes three lines: its open tag, an empty vers:Text leaf, and its close tag.
    void textHolders(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            open(n);
            leaf("vers:Text");
            close(n);
        }
    }
    void raw(std::string line) { out_.push_back(std::move(line)); }

  private:
    std::vector<std::string>& out_;
};

// Written twice by commonMetadata: once wrapped in naa:RecordIdentifier and once bare at the end.
void identifierGroup(Lines& l) {
    l.open("vers:VEOIdentifier");
    l.textHolders({"vers:AgencyIdentifier", "vers:SeriesIdentifier", "vers:FileIdentifier",
                   "vers:VERSRecordIdentifier"});
    l.close("vers:VEOIdentifier");
}

// `file` only chooses the date group: vers:Date, which adds vers:DateTimeClosed, for a file, and
// naa:Date for a record. Every other group is the same for both.
void commonMetadata(Lines& l, bool file) {
    l.group("naa:Agent",
            {"naa:AgentType", "naa:Jurisdiction", "naa:CorporateId", "naa:CorporateName",
             "naa:PersonId", "naa:PersonalName", "naa:SectionName", "naa:PositionName",
             "naa:ContactDetails", "naa:Email", "naa:DigitalSignature"});
    l.group("naa:RightsManagement", {"naa:SecurityClassification", "naa:Caveat", "naa:Codeword",
                                     "naa:ReleasabilityIndicator", "naa:AccessStatus",
                                     "naa:UsageCondition", "naa:EncryptionDetails"});
    l.group("naa:Title", {"naa:SchemeType", "naa:SchemeName", "naa:TitleWords", "naa:Alternative"});
    l.group("vers:Subject", {"vers:KeywordLevel", "vers:Keyword"});
    l.leaves({"naa:Description", "naa:Language"});
    l.group("naa:Relation", {"naa:RelatedItemId", "naa:RelationType", "naa:RelationDescription"});
    // The misspelt name is the one the DTD declares for coverage.
    l.group("naa:Coverage", {"naa:Jurisdication", "naa:PlaceName", "naa:PeriodName"});
    l.group("naa:Function",
            {"naa:FunctionDescriptor", "naa:ActivityDescriptor", "naa:ThirdLevelDescriptor"});
    if (file)
        l.group("vers:Date", {"naa:DateTimeCreated", "naa:DateTimeTransacted",
                              "naa:DateTimeRegistered", "vers:DateTimeClosed"});
    else
        l.group("naa:Date",
                {"naa:DateTimeCreated", "naa:DateTimeTransacted", "naa:DateTimeRegistered"});
    l.leaves({"naa:Type", "naa:AggregationLevel"});
    l.group("naa:Format", {"naa:MediaFormat", "naa:DataFormat", "naa:Medium", "naa:Extent"});
    l.open("naa:RecordIdentifier");
    identifierGroup(l);
    l.close("naa:RecordIdentifier");
    l.open("naa:ManagementHistory");
    l.group("vers:ManagementEvent", {"naa:EventDateTime", "naa:EventType", "naa:EventDescription"});
    l.close("naa:ManagementHistory");
    l.open("naa:UseHistory");
    l.group("vers:Use", {"naa:UseDateTime", "naa:UseType", "naa:UseDescription"});
    l.close("naa:UseHistory");
    l.open("naa:PreservationHistory");
    l.group("vers:Action", {"naa:ActionDateTime", "naa:ActionType", "naa:ActionDescription",
                            "naa:NextAction", "naa:NextActionDue"});
    l.close("naa:PreservationHistory");
    l.group("naa:Location", {"naa:CurrentLocation", "naa:HomeLocationDetails",
                             "naa:HomeStorageDetails", "naa:RKSId"});
    l.group("naa:Disposal", {"naa:DisposalAuthorisation", "naa:Sentence", "naa:DisposalActionDue",
                             "naa:DisposalStatus"});
    l.group("naa:Mandate", {"naa:MandateType", "naa:RefersTo", "naa:MandateName",
                            "naa:MandateReference", "naa:Requirement"});
    identifierGroup(l);
}

// A namespace declaration is added only when its value is non-empty. The version is fixed at 1.2,
// and `file` selects both the ObjectType text and the content branch.
void veoSkeleton(Lines& l, bool file, const std::string& xmlnsVers, const std::string& xmlnsNaa) {
    std::string root = "<vers:VERSEncapsulatedObject";
    if (!xmlnsVers.empty())
        root += " xmlns:vers=\"" + xmlnsVers + "\"";
    if (!xmlnsNaa.empty())
        root += " xmlns:naa=\"" + xmlnsNaa + "\"";
    l.raw(root + ">");
    l.group("vers:VEOFormatDescription", {"vers:Text"});
    l.raw("<vers:Version>1.2</vers:Version>");
    l.open("vers:SignedObject");
    l.open("vers:ObjectMetadata");
    l.raw(file ? "<vers:ObjectType>File</vers:ObjectType>"
               : "<vers:ObjectType>Record</vers:ObjectType>");
    l.leaves({"vers:ObjectTypeDescription", "vers:ObjectCreationDate"});
    l.close("vers:ObjectMetadata");
    l.open("vers:ObjectContent");
    if (file) {
        l.open("vers:File");
        l.open("vers:FileMetadata");
        commonMetadata(l, true);
        l.close("vers:FileMetadata");
        l.group("vers:FileDisposal",
                {"vers:DisposalSchedule", "vers:DisposalDate", "vers:AuthorizingOfficer"});
        l.close("vers:File");
    } else {
        l.open("vers:Record");
        l.open("vers:RecordMetadata");
        commonMetadata(l, false);
        // The transaction group follows the common metadata inside RecordMetadata. OriginatorsCopy
        // is a plain leaf, not a text holder.
        l.open("vers:Transaction");
        l.textHolders({"vers:TransactionIdentifier", "vers:Originator", "vers:Recipient",
                       "vers:ActionRequired"});
        l.leaf("vers:OriginatorsCopy");
        l.textHolders({"vers:TransactionType", "vers:BusinessProcedureReference",
                       "vers:TransactionReference", "vers:TransactionLinkage"});
        l.close("vers:Transaction");
        l.close("vers:RecordMetadata");
        l.open("vers:Document");
        l.open("vers:DocumentMetadata");
        l.textHolders({"vers:DocumentAgent", "vers:DocumentTitle", "vers:DocumentSubject",
                       "vers:DocumentDescription", "vers:DocumentLanguage", "vers:DocumentRelation",
                       "vers:DocumentCoverage", "vers:DocumentDate", "vers:DocumentType",
                       "vers:DocumentSource"});
        l.close("vers:DocumentMetadata");
        l.close("vers:Document");
        l.close("vers:Record");
    }
    l.close("vers:ObjectContent");
    l.close("vers:SignedObject");
    l.close("vers:VERSEncapsulatedObject");
}

// Blanks are space, tab, CR and LF, and an all-blank string gives empty. For example, "  a.xml\n"
// has first = 2 and last = 6, so substr(2, 5) gives "a.xml".
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports false for a missing or unreadable path, or for a folder,
    // instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

}  // namespace

std::vector<std::string> DocumentSkeletonLines(SkeletonKind kind, const std::string& xmlnsVers,
                                               const std::string& xmlnsNaa) {
    // The XML declaration is always the first line, whatever the kind.
    std::vector<std::string> out{"<?xml version=\"1.0\" ?>"};
    Lines l(out);
    // The native skeleton ignores both namespace arguments.
    if (kind == SkeletonKind::Native) {
        l.open("velmoraPackage");
        l.open("PackageMetadata");
        l.raw("<meta name=\"generator\" content=\"Velmora 2.0\"/>");
        l.close("PackageMetadata");
        l.close("velmoraPackage");
    } else {
        // Both VERS kinds share veoSkeleton; the file layout is chosen only for VeoFile.
        veoSkeleton(l, kind == SkeletonKind::VeoFile, xmlnsVers, xmlnsNaa);
    }
    return out;
}

std::string DocumentSkeletonText(SkeletonKind kind, const std::string& xmlnsVers,
                                 const std::string& xmlnsNaa) {
    std::string text;
    // Lines are joined by LF with none after the last, so three lines give two separators.
    for (const std::string& line : DocumentSkeletonLines(kind, xmlnsVers, xmlnsNaa)) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

namespace {

// The checks both dialogs make of a template field: something given, an existing file, and
// what kind of file it is. Returns the refusal, or nothing with `sniff` filled.
std::string sniffTemplate(const std::string& templateField, const char* whenEmpty,
                          engine::SniffResult& sniff) {
    const std::string path = trimmed(templateField);
    // A field holding only blanks counts as empty and gets the `whenEmpty` text.
    if (path.empty())
        return whenEmpty;
    if (!fileExists(path))
        return "The file selected as the template does not exist.";
    try {
        sniff = engine::SniffPackageFile(std::filesystem::path(path));
    } catch (const std::exception& e) {
        // An unreadable file or a malformed VEO: the sniffer's reason is the clearest message.
        return e.what();
    }
    return {};
}

}  // namespace

std::string CheckNewNativeTemplate(NewNativeChoice choice, const std::string& templateField) {
    // Create Template skips every check, even on an empty field, matching NewTemplateFieldEnabled,
    // which disables the field for that choice.
    if (choice == NewNativeChoice::CreateTemplate)
        return {};
    engine::SniffResult sniff;
    if (std::string refusal = sniffTemplate(
            templateField, "You must select a template file to create from a template.", sniff);
        !refusal.empty())
        return refusal;
    // The VEO check comes first, so a VEO with embedded files gets this message, not the
    // embedded-data one.
    if (sniff.isVeo)
        return "The file selected as the template is a VERS Encapsulated Object template and "
               "cannot be used for creating an XML Package. To use this template, create a new "
               "VERS Encapsulated Object.";
    if (sniff.holdsEmbeddedData)
        return "The file selected as the template is an XML Package with file(s) embedded. To "
               "use this template, create a new VERS Encapsulated Object.";
    return {};
}

std::string CheckNewVeoTemplate(NewVeoChoice choice, const std::string& templateField) {
    // Create Package and Create VEO File go through the same checks; only Create Template skips
    // them.
    if (choice == NewVeoChoice::CreateTemplate)
        return {};
    engine::SniffResult sniff;
    if (std::string refusal =
            sniffTemplate(templateField, "You must select a template file.", sniff);
        !refusal.empty())
        return refusal;
    // The VEO dialog requires a VEO template, and a VEO with embedded files is then refused as
    // well.
    if (!sniff.isVeo)
        return "The file selected as the template is not a VERS Encapsulated Object document "
               "instance.";
    if (sniff.holdsEmbeddedData)
        return "The file selected as the template is a VERS Encapsulated Object with file(s) "
               "embedded. It cannot be used as a template.";
    return {};
}

}  // namespace vel::packaging
