/*
 * Parses VEOContent.xml, fed in chunks, into a V3Content. The nested Handler gets start, text and
 * end events from the parser and tracks the element depth. It picks out vers elements at fixed
 * levels: version and hash algorithm at 2; object type, depth, packages and pieces at 3; labels
 * and content files at 4; path and hash at 5. Text is kept only for a field it knows and is stored
 * when that element closes, always into the object, piece or file opened last. V3ContentReader
 * owns the handler and the parser: call feed any number of times, then finish once.
 */
#include "vers/v3_content.h"

#include <charconv>

#include "engine/text_util.h"
#include "vers/v3_format.h"
#include "vers/v3_object.h"

namespace vel::vers {

// Where in the document the parser stands: the vers elements that give it meaning. Inside a
// metadata package everything below its two identifiers is metadata.
class V3ContentReader::Handler : public V3XmlHandler {
  public:
    explicit Handler(const V3ContentLimits& limits) : limits_(limits) {}

    // Each start clears the text, so text written before a child element is dropped; the root must
    // sit at depth 1.
    void start(std::string_view ns, std::string_view local, std::string_view prefix) override {
        ++depth_;
        text_.clear();
        collecting_ = false;
        const bool vers = ns == v3::kNamespace;
        if (depth_ == 1) {
            if (!vers || local != "VEOContent") {
                throw V3Error("VEOContent.xml does not begin with a vers:VEOContent element.");
            }
            return;
        }
        // Inside a package the usual depth rules do not apply: the package's own two identifiers
        // are fields, and every other element, of any namespace and depth, opens a new term
        // candidate.
        if (metadataDepth_ > 0) {
            if (depth_ == metadataDepth_ + 1 && vers &&
                (local == "MetadataSchemaIdentifier" || local == "MetadataSyntaxIdentifier")) {
                field_ = local == "MetadataSchemaIdentifier" ? Field::Schema : Field::Syntax;
                collecting_ = true;
            } else {
                // A term candidate: kept if it holds only text.
                term_ = {std::string(ns), std::string(local), std::string(prefix), {}};
                termDepth_ = depth_;
                field_ = Field::Term;
                collecting_ = true;
            }
            return;
        }
        field_ = Field::None;
        if (!vers) {
            return;
        }
        // Elements are matched only at their expected depth and only under an open parent, so a
        // stray vers:Label under an object (depth 3) is ignored.
        if (depth_ == 2) {
            if (local == "Version") {
                field_ = Field::Version;
            } else if (local == "HashFunctionAlgorithm") {
                field_ = Field::Hash;
            } else if (local == "InformationObject") {
                content_.objects.emplace_back();
                inObject_ = true;
            }
        } else if (depth_ == 3 && inObject_) {
            if (local == "InformationObjectType") {
                field_ = Field::Type;
            } else if (local == "InformationObjectDepth") {
                field_ = Field::Depth;
            } else if (local == "MetadataPackage") {
                content_.objects.back().packages.emplace_back();
                metadataDepth_ = depth_;
            } else if (local == "InformationPiece") {
                content_.objects.back().pieces.emplace_back();
                inPiece_ = true;
            }
        } else if (depth_ == 4 && inPiece_) {
            if (local == "Label") {
                field_ = Field::Label;
            } else if (local == "ContentFile") {
                // Counted over the whole document, not per piece; the check runs before the entry
                // is added.
                if (++content_.contentFiles > limits_.maxContentFiles) {
                    throw V3Error("VEOContent.xml lists more than " +
                                  std::to_string(limits_.maxContentFiles) + " content files.");
                }
                content_.objects.back().pieces.back().files.emplace_back();
                inFile_ = true;
            }
        } else if (depth_ == 5 && inFile_) {
            if (local == "PathName") {
                field_ = Field::Path;
            } else if (local == "HashValue") {
                field_ = Field::HashValue;
            }
        }
        collecting_ = field_ != Field::None;
    }

    // Term values are cut short silently, but other fields throw. With a limit of 8, 6 bytes held
    // and 5 more arriving, a term keeps 2 of them, while a label is rejected.
    void text(std::string_view chars) override {
        if (!collecting_) {
            return;
        }
        const std::size_t limit = field_ == Field::Term ? limits_.maxTermValue : limits_.maxText;
        if (text_.size() + chars.size() > limit) {
            if (field_ == Field::Term) {
                text_.append(chars.substr(0, limit - text_.size()));
                return;
            }
            throw V3Error("VEOContent.xml holds a value longer than " + std::to_string(limit) +
                          " bytes.");
        }
        text_.append(chars);
    }

    void end() override {
        if (collecting_) {
            store();
        }
        collecting_ = false;
        // A term holds only text: an element inside it makes its parent no term.
        if (metadataDepth_ > 0 && depth_ == metadataDepth_) {
            metadataDepth_ = 0;
        } else if (depth_ == 2) {
            inObject_ = false;
        } else if (depth_ == 3) {
            inPiece_ = false;
        } else if (depth_ == 4 && metadataDepth_ == 0) {
            inFile_ = false;
        }
        --depth_;
        text_.clear();
    }

    // Moves the result out, so a second call returns an empty V3Content.
    V3Content take() { return std::move(content_); }

  private:
    enum class Field {
        None,
        Version,
        Hash,
        Type,
        Depth,
        Schema,
        Syntax,
        Term,
        Label,
        Path,
        HashValue
    };

    void store() {
        // Null only when no object is open, and then only Version and Hash can be the field, so
        // the object-level cases never see it.
        V3InformationObject* object = content_.objects.empty() ? nullptr : &content_.objects.back();
        switch (field_) {
            case Field::Version:
                content_.version = engine::trim(text_);
                break;
            case Field::Hash:
                content_.hashAlgorithm = engine::trim(text_);
                break;
            case Field::Type:
                object->type = engine::trim(text_);
                break;
            case Field::Depth: {
                const std::string t = engine::trim(text_);
                int value = 0;
                // The whole trimmed text must be consumed: "2" gives 2, while "2a", "-1" or an
                // empty value throw.
                const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
                if (error != std::errc() || end != t.data() + t.size() || value < 0) {
                    throw V3Error("VEOContent.xml gives an information object the depth \"" +
                                  engine::escapeControls(t) + "\", which is no number.");
                }
                object->depth = value;
                break;
            }
            case Field::Schema:
                object->packages.back().schema = engine::trim(text_);
                break;
            case Field::Syntax:
                object->packages.back().syntax = engine::trim(text_);
                break;
            case Field::Term: {
                auto& terms = object->packages.back().terms;
                // Terms beyond the package limit and terms that are empty after trimming are
                // dropped without error.
                if (termDepth_ == depth_ && terms.size() < limits_.maxTermsPerPackage) {
                    term_.value = engine::trim(text_);
                    if (!term_.value.empty()) {
                        terms.push_back(std::move(term_));
                    }
                }
                break;
            }
            case Field::Label:
                object->pieces.back().label = engine::trim(text_);
                break;
            case Field::Path:
                object->pieces.back().files.back().path = engine::trim(text_);
                break;
            case Field::HashValue:
                // Unlike the other fields this goes through withoutBlanks rather than trim.
                object->pieces.back().files.back().hash = engine::withoutBlanks(text_);
                break;
            case Field::None:
                break;
        }
    }

    const V3ContentLimits limits_;
    V3Content content_;
    int depth_ = 0;
    // Depth of the open MetadataPackage, 0 when none is open.
    int metadataDepth_ = 0;
    // Depth of the newest term candidate; a nested element moves it deeper.
    int termDepth_ = 0;
    bool inObject_ = false;
    bool inPiece_ = false;
    bool inFile_ = false;
    bool collecting_ = false;
    Field field_ = Field::None;
    // Text of the field being collected, cleared at every start and end.
    std::string text_;
    V3Term term_;
};

// The parser is bound to *handler_, so the handler must be built first and live as long as the
// parser.
V3ContentReader::V3ContentReader(const V3ContentLimits& limits)
    : handler_(std::make_unique<Handler>(limits)), parser_(*handler_, "VEOContent.xml") {}

V3ContentReader::~V3ContentReader() = default;

void V3ContentReader::feed(const char* data, std::size_t size) {
    parser_.feed(data, size);
}

V3Content V3ContentReader::finish() {
    // Ends the parse, which may still throw, before the content is handed over.
    parser_.finish();
    return handler_->take();
}

V3Content parseV3Content(std::string_view xml, const V3ContentLimits& limits) {
    V3ContentReader reader(limits);
    reader.feed(xml.data(), xml.size());
    return reader.finish();
}

}  // namespace vel::vers
