/*
 * Drives libxml2's push parser with SAX2 callbacks that pass element starts, ends and text on to a
 * V3XmlHandler, sharing depth and the first failure through a State that the parser hands back as
 * user data. feed and finish each call libxml2 and then check. check rethrows any non-V3Error
 * exception the handler raised, and otherwise turns a recorded reason or a nonzero return code
 * into V3Error. After a handler V3Error or too-deep nesting, the parser is stopped and later
 * callbacks are skipped. finish must come last.
 */
#include "vers/v3_xml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <exception>
#include <limits>

#include "engine/text_util.h"
#include "vers/v3_object.h"

namespace vel::vers {

namespace {

// A null libxml2 string, such as an absent namespace or prefix, becomes an empty view, which the
// handler reads as none.
std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace

struct V3XmlParser::State {
    V3XmlHandler& handler;
    std::string what;
    xmlParserCtxtPtr context = nullptr;
    int depth = 0;
    std::string failure;  // the first reason to stop, kept until the parser call returns
    // Any other exception from the handler is held until the libxml2 call returns, and check
    // rethrows it unchanged.
    std::exception_ptr thrown;

    State(V3XmlHandler& h, std::string w) : handler(h), what(std::move(w)) {}

    // Only the first reason is kept, so errors libxml2 reports while stopping cannot replace it.
    void stop(std::string reason) {
        if (failure.empty()) {
            failure = std::move(reason);
        }
        xmlStopParser(context);
    }

    template <typename F>
    void guarded(F&& f) {
        // Once a stop is under way, events libxml2 still delivers are dropped, so the handler sees
        // nothing after its own failure.
        if (!failure.empty() || thrown) {
            return;
        }
        try {
            f();
        } catch (const V3Error& e) {
            stop(e.what());
        } catch (...) {
            thrown = std::current_exception();
            xmlStopParser(context);
        }
    }

    static State& of(void* user) { return *static_cast<State*>(user); }

    static void onStart(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                        int, const xmlChar**, int, int, const xmlChar**) {
        State& s = of(user);
        // With kV3MaxXmlDepth at 128, the element that would sit at depth 129 stops the parse
        // before the handler sees it.
        if (++s.depth > kV3MaxXmlDepth) {
            s.stop(s.what + " nests elements deeper than " + std::to_string(kV3MaxXmlDepth) +
                   " levels.");
            return;
        }
        s.guarded([&] { s.handler.start(view(uri), view(local), view(prefix)); });
    }
    static void onEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
        State& s = of(user);
        --s.depth;
        s.guarded([&] { s.handler.end(); });
    }
    static void onText(void* user, const xmlChar* chars, int size) {
        State& s = of(user);
        s.guarded([&] {
            s.handler.text(std::string_view(reinterpret_cast<const char*>(chars),
                                            static_cast<std::size_t>(size)));
        });
    }
    static void onError(void* user, xmlErrorPtr error) {
        State& s = of(user);
        // Warnings are ignored, and a reason already recorded by the handler or the depth check
        // wins over libxml2's message.
        if (error && error->level >= XML_ERR_ERROR && s.failure.empty()) {
            s.failure = s.what + " is not well-formed XML (line " + std::to_string(error->line) +
                        "): " + engine::trim(error->message ? error->message : "");
        }
    }
};

V3XmlParser::V3XmlParser(V3XmlHandler& handler, std::string what)
    : state_(std::make_unique<State>(handler, std::move(what))) {
    // Zero-initialised so unset callbacks stay null; XML_SAX2_MAGIC selects the namespace-aware
    // startElementNs and endElementNs callbacks.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &State::onStart;
    sax.endElementNs = &State::onEnd;
    sax.characters = &State::onText;
    // CDATA sections reach the handler as ordinary text.
    sax.cdataBlock = &State::onText;
    // The parser hands its user data, the state, to every callback and to the error handler.
    sax.serror = &State::onError;
    state_->context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!state_->context) {
        throw V3Error("Out of memory starting to read " + state_->what + ".");
    }
    state_->context->userData = state_.get();
    xmlCtxtUseOptions(state_->context, XML_PARSE_NONET);
}

V3XmlParser::~V3XmlParser() {
    if (state_->context) {
        // Entity declarations make the parser start a document of its own to hold them, which
        // the context does not free.
        if (state_->context->myDoc) {
            xmlFreeDoc(state_->context->myDoc);
            state_->context->myDoc = nullptr;
        }
        xmlFreeParserCtxt(state_->context);
    }
}

namespace {

void check(V3XmlParser::State& s, int code) {
    if (s.thrown) {
        std::rethrow_exception(s.thrown);
    }
    if (!s.failure.empty()) {
        throw V3Error(s.failure);
    }
    if (code != 0) {
        throw V3Error(s.what + " is not well-formed XML.");
    }
}

}  // namespace

void V3XmlParser::feed(const char* data, std::size_t size) {
    while (size > 0) {
        // Chunks are capped at 1 MiB so the length fits libxml2's int; a 3 MiB buffer becomes
        // three calls, each checked.
        const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        check(*state_, xmlParseChunk(state_->context, data, n, 0));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void V3XmlParser::finish() {
    check(*state_, xmlParseChunk(state_->context, nullptr, 0, 1));
    // wellFormed is checked as well as the return code of the final call.
    if (!state_->context->wellFormed) {
        throw V3Error(state_->what + " is not well-formed XML.");
    }
}

}  // namespace vel::vers
