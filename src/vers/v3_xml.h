#pragma once
// A streaming XML parser for the files of a VERS V3 object: elements and text are handed out as
// the bytes arrive, no tree is built, entities are never expanded or fetched, and nesting deeper
// than a fixed bound stops it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vel::vers {

inline constexpr int kV3MaxXmlDepth = 128;

class V3XmlHandler {
  public:
    virtual ~V3XmlHandler() = default;
    // `ns` is the element's namespace URI (empty for none), `local` its local name, `prefix` its
    // prefix as written (empty for none). Throwing V3Error stops the parse with that reason.
    virtual void start(std::string_view ns, std::string_view local, std::string_view prefix) = 0;
    virtual void end() = 0;
    virtual void text(std::string_view chars) = 0;
};

class V3XmlParser {
  public:
    // `what` names the file in errors ("VEOContent.xml").
    V3XmlParser(V3XmlHandler& handler, std::string what);
    ~V3XmlParser();
    V3XmlParser(const V3XmlParser&) = delete;
    V3XmlParser& operator=(const V3XmlParser&) = delete;

    // Both throw V3Error for a document that is not well-formed, too deep, or that the handler
    // refused.
    void feed(const char* data, std::size_t size);
    void finish();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vel::vers
