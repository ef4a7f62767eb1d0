// A streaming reader of VERS V2 objects made by other tools. It never holds a document's data:
// the Base64 text is measured or decoded as it passes, and the signed objects are hashed on the
// way, so memory stays flat whatever the object's size.
#include "vers/v2_reader.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::vers {

namespace {

// Bounds on outside input. Real objects stay far below them.
constexpr std::size_t kMaxTag = 64 * 1024;
// Caps the text kept from one capturing element such as a signature or certificate; text() throws
// once the collected text would pass it.
constexpr std::size_t kMaxCapture = 256 * 1024;
// Checked in open() against the element stack before each push, so elements nested deeper than
// this stop the read with an error.
constexpr std::size_t kMaxDepth = 256;
// Caps how many signed-object hashes may run at once, each of them fed every byte inside it.
constexpr std::size_t kMaxNestedSignedObjects = 32;
// Each entry costs memory and each signature an RSA check: a real object holds a handful.
constexpr std::size_t kMaxDocuments = 100000;
// newCheck throws before adding the check that would pass this count.
constexpr std::size_t kMaxSignatures = 1000;
// While sniffing, run() stops after this many bytes without a decision, so a file that gives no V2
// sign early is judged not V2.
constexpr std::size_t kSniffLimit = 1024 * 1024;
// Size of each block read from the source while reading in full.
constexpr std::size_t kBufferSize = 1024 * 1024;
// Telling a file's kind needs only its head.
constexpr std::size_t kSniffBufferSize = 64 * 1024;

// The only root element accepted; kindOf also maps it to Kind::Object, which opens the outermost
// level.
constexpr std::string_view kRoot = "vers:VERSEncapsulatedObject";

// What the reader does with an element's text or with the element itself.
enum class Kind {
    // Other covers every unlisted element: its markup and text are only hashed, or decoded when it
    // sits inside document data.
    Other,
    Object,
    OriginalObject,
    Version,
    SignatureBlock,
    LockSignatureBlock,
    AlgorithmIdentifier,
    Signer,
    Signature,
    Certificate,
    SignedObject,
    ObjectType,
    Encoding,
    SourceIdentifier,
    DocumentData,
};

// Looks the name up by its exact prefixed spelling, so an element with another namespace prefix
// falls to Other. The keys view string literals, so they stay valid for the static map's lifetime.
Kind kindOf(std::string_view name) {
    static const std::map<std::string_view, Kind> kinds = {
        {kRoot, Kind::Object},
        {"vers:OriginalVEO", Kind::OriginalObject},
        {"vers:Version", Kind::Version},
        {"vers:SignatureBlock", Kind::SignatureBlock},
        {"vers:LockSignatureBlock", Kind::LockSignatureBlock},
        {"vers:SignatureAlgorithmIdentifier", Kind::AlgorithmIdentifier},
        {"vers:Signer", Kind::Signer},
        {"vers:Signature", Kind::Signature},
        {"vers:Certificate", Kind::Certificate},
        {"vers:SignedObject", Kind::SignedObject},
        {"vers:ObjectType", Kind::ObjectType},
        {"vers:Encoding", Kind::Encoding},
        {"vers:SourceFileIdentifier", Kind::SourceIdentifier},
        {"vers:DocumentData", Kind::DocumentData},
    };
    const auto it = kinds.find(name);
    return it == kinds.end() ? Kind::Other : it->second;
}

// The kinds whose text is collected into capture_ and handed to endCapture when the element
// closes. Other elements' text is only hashed, or decoded as document data.
bool capturesText(Kind kind) {
    switch (kind) {
        case Kind::Version:
        case Kind::AlgorithmIdentifier:
        case Kind::Signer:
        case Kind::Signature:
        case Kind::Certificate:
        case Kind::ObjectType:
        case Kind::SourceIdentifier:
            return true;
        default:
            return false;
    }
}

// The four XML white space characters, and the same set stripSpace drops before hashing.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// 0 white space, 1 Base64 alphabet, 2 padding, 3 anything else.
const std::array<unsigned char, 256>& byteClasses() {
    // Built once, on the first call; later calls reuse the table.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        t.fill(3);
        for (int c = 'A'; c <= 'Z'; ++c)
            t[c] = 1;
        for (int c = 'a'; c <= 'z'; ++c)
            t[c] = 1;
        for (int c = '0'; c <= '9'; ++c)
            t[c] = 1;
        t['+'] = t['/'] = 1;
        t['='] = 2;
        t[' '] = t['\t'] = t['\r'] = t['\n'] = 0;
        return t;
    }();
    return table;
}

// Counts the Base64 alphabet characters of `data`; `stray` becomes true when anything other
// than those, "=" and white space is there. Vectorised where SSE2 is (every x86-64): it runs over
// every byte of every document.
std::uint64_t countAlphabet(const char* data, std::size_t size, bool& stray) {
    // Both paths add to the same count and stray, so the scalar loop below finishes whatever tail
    // the 16-byte loop leaves.
    std::uint64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed byte compares: bytes above 0x7F read as negative, so they fall outside every range
    // and end up counted as strays.
    const auto inRange = [](__m128i v, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    // Gives 0xFF in each lane whose byte equals c, and 0 elsewhere.
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Per-lane byte counters, summed every 255 rounds before they could wrap.
    const __m128i zero = _mm_setzero_si128();
    // _mm_sad_epu8 against zero sums each 8-byte half into a 16-bit value at words 0 and 4. At
    // most 8 × 255 = 2040 per half, so the two words hold the whole total.
    const auto sum = [&zero](__m128i counters) {
        const __m128i sums = _mm_sad_epu8(counters, zero);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    };
    __m128i counters = zero;
    __m128i strays = zero;
    int rounds = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i alphabet =
            _mm_or_si128(_mm_or_si128(inRange(v, 'A', 'Z'), inRange(v, 'a', 'z')),
                         _mm_or_si128(inRange(v, '0', '9'), _mm_or_si128(is(v, '+'), is(v, '/'))));
        const __m128i other =
            _mm_or_si128(_mm_or_si128(is(v, '='), is(v, ' ')),
                         _mm_or_si128(is(v, '\t'), _mm_or_si128(is(v, '\r'), is(v, '\n'))));
        // An alphabet lane of the mask is 0xFF, which is −1, so subtracting it adds one. A lane
        // can reach 255 after 255 rounds, so the counters are summed and cleared then, before a
        // 256th round would wrap them to 0.
        counters = _mm_sub_epi8(counters, alphabet);
        // A lane that matched neither the alphabet nor "=" and white space becomes 0xFF. The OR
        // keeps it set across all later rounds.
        strays = _mm_or_si128(strays, _mm_cmpeq_epi8(_mm_or_si128(alphabet, other), zero));
        if (++rounds == 255) {
            count += sum(counters);
            counters = zero;
            rounds = 0;
        }
    }
    count += sum(counters);
    // stray is only ever set here, never cleared, so a true passed in stays true.
    stray = stray || _mm_movemask_epi8(strays) != 0;
#endif
    // Takes the last size % 16 bytes, or every byte when SSE2 is not built in.
    const auto& classes = byteClasses();
    for (; i < size; ++i) {
        const unsigned char c = classes[static_cast<unsigned char>(data[i])];
        // Class 1 adds to the count and class 3 marks a stray; padding and white space do neither.
        count += c == 1;
        stray = stray || c == 3;
    }
    return count;
}

// Copies `data` without white space to `out`; returns the bytes written.
std::size_t stripSpace(const char* data, std::size_t size, char* out) {
    // out needs room for size bytes: the result is never longer than the input.
    std::size_t used = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        // Fast path: a block with no white space is copied whole with one store.
        if (_mm_movemask_epi8(space) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), v);
            used += 16;
            continue;
        }
        // Writes each byte, then advances only past the ones that are not white space, so the next
        // byte overwrites a space. used never passes j, so the write stays within what has already
        // been read.
        for (std::size_t j = i; j < i + 16; ++j) {
            out[used] = data[j];
            used += !isSpace(data[j]);
        }
    }
#endif
    for (; i < size; ++i) {
        out[used] = data[i];
        used += !isSpace(data[i]);
    }
    return used;
}

// One tag's name and attributes, parsed from the text between "<" and ">".
struct Tag {
    bool end = false;
    bool selfClosing = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;

    // Linear search in written order: with a duplicated attribute the first one wins. The pointer
    // is into this Tag and lives only as long as it does.
    const std::string* attribute(std::string_view wanted) const {
        for (const auto& [name, value] : attributes) {
            if (name == wanted)
                return &value;
        }
        return nullptr;
    }
};

// offset appears only in error messages. For example, "vers:X a='1' /" gives a self-closing start
// tag named vers:X with one attribute, a, whose value is 1.
Tag parseTag(std::string_view text, std::uint64_t offset) {
    Tag tag;
    std::size_t i = 0;
    const auto bad = [&](const char* what) {
        return VersError(std::string("Malformed tag (") + what + ") at byte " +
                         std::to_string(offset));
    };
    if (!text.empty() && text[0] == '/') {
        tag.end = true;
        i = 1;
    }
    // A trailing slash marks a self-closing start tag. It is cut off before the name and
    // attributes are read.
    if (!text.empty() && text.back() == '/' && !tag.end) {
        tag.selfClosing = true;
        text.remove_suffix(1);
    }
    const std::size_t nameStart = i;
    // The name runs up to the first white space only, so text such as "a=b" with no space all
    // becomes the name.
    while (i < text.size() && !isSpace(text[i]))
        ++i;
    tag.name = std::string(text.substr(nameStart, i - nameStart));
    if (tag.name.empty())
        throw bad("no name");
    while (true) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i == text.size())
            break;
        // An end tag may carry nothing after its name but white space.
        if (tag.end)
            throw bad("end tag with attributes");
        const std::size_t start = i;
        while (i < text.size() && text[i] != '=' && !isSpace(text[i]))
            ++i;
        std::string name(text.substr(start, i - start));
        while (i < text.size() && isSpace(text[i]))
            ++i;
        // Every attribute needs a name and an "=". A bare word throws.
        if (i == text.size() || text[i] != '=' || name.empty())
            throw bad("attribute");
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i == text.size() || (text[i] != '"' && text[i] != '\''))
            throw bad("attribute value");
        const char quote = text[i++];
        // The value ends at the next quote of the same kind, so the other kind of quote may appear
        // inside. The value is then unescaped.
        const std::size_t close = text.find(quote, i);
        if (close == std::string_view::npos)
            throw bad("attribute value");
        tag.attributes.emplace_back(std::move(name),
                                    engine::unescapeXmlText(text.substr(i, close - i)));
        i = close + 1;
    }
    return tag;
}

// Maps an algorithm identifier to a display name in `algorithm` and its digest. Two identifiers
// both give SHA-1. An unknown identifier becomes its own name and gives nullptr, which callers
// report as an unknown algorithm.
const EVP_MD* digestOf(std::string_view identifier, std::string& algorithm) {
    struct Known {
        std::string_view oid;
        const char* name;
        const EVP_MD* (*md)();
    };
    static const Known known[] = {
        {"1.2.840.113549.1.1.5", "RSA with SHA-1", EVP_sha1},
        {"1.3.14.3.2.29", "RSA with SHA-1", EVP_sha1},
        {"1.2.840.113549.1.1.11", "RSA with SHA-256", EVP_sha256},
        {"1.2.840.113549.1.1.12", "RSA with SHA-384", EVP_sha384},
        {"1.2.840.113549.1.1.13", "RSA with SHA-512", EVP_sha512},
    };
    for (const Known& k : known) {
        if (identifier == k.oid) {
            algorithm = k.name;
            return k.md();
        }
    }
    algorithm = std::string(identifier);
    return nullptr;
}

// Deleter for MdContext, freeing the digest context when the owning pointer goes.
struct MdContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Blanks are removed before decoding. Any decode failure comes back as an empty string, so callers
// treat bad text and empty text the same way, as unreadable.
std::string decodeBase64Text(std::string_view text) {
    try {
        return engine::decodeBlock(engine::withoutBlanks(text));
    } catch (const std::exception&) {
        return {};
    }
}

// Prints the subject in RFC 2253 form. The escape-MSB flag is cleared, so bytes above 0x7F come
// out as they are rather than escaped. Gives an empty string if the memory BIO cannot be made.
std::string subjectOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio)
        return {};
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// A signature block as read, waiting for what it signs.
struct PendingSignature {
    // Set by newCheck, so results can be filled in after the block has been moved into a
    // SignedObjectHash.
    std::size_t result = 0;  // index in V2Object::signatures
    std::string id;
    std::string signsBlock;  // a lock signature's vers:signsSignatureBlock
    std::string algorithmIdentifier;
    std::string signer;
    std::string signatureText;
    std::string certificate;  // Base64 of the first vers:Certificate
    // Counts every certificate in the block; only the first one's text is kept.
    int certificates = 0;
};

// Checks `signature` of `digest`, recording the outcome in `check`.
void checkSignature(const PendingSignature& pending, const EVP_MD* md, const unsigned char* digest,
                    unsigned int digestSize, SignatureCheck& check) {
    // The steps run in order: certificate, RSA key, signature, verify. The first failure records
    // its problem and returns, leaving valid as it was.
    const std::string certificateBytes = decodeBase64Text(pending.certificate);
    if (certificateBytes.empty()) {
        check.problem = "no readable certificate";
        return;
    }
    // d2i_X509 moves p forward as it reads, so a copy of the data pointer is passed.
    const auto* p = reinterpret_cast<const unsigned char*>(certificateBytes.data());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &p, static_cast<long>(certificateBytes.size())), X509_free);
    if (!certificate) {
        check.problem = "the certificate cannot be read";
        return;
    }
    // The certificate's subject replaces the signer text newCheck put there, even when a later
    // step fails.
    check.subject = subjectOf(certificate.get());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(certificate.get()),
                                                            EVP_PKEY_free);
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
        check.problem = "the certificate holds no RSA key";
        return;
    }
    const std::string signature = decodeBase64Text(pending.signatureText);
    if (signature.empty()) {
        check.problem = "no readable signature";
        return;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // PKCS#1 v1.5 padding, with the digest type set, so EVP_PKEY_verify checks `digest` against
    // the DigestInfo inside the signature.
    if (!context || EVP_PKEY_verify_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), md) <= 0) {
        check.problem = "the key cannot verify";
        return;
    }
    // Only a return of 1 is a match. Both 0 and an error count as not valid.
    check.valid =
        EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                        signature.size(), digest, digestSize) == 1;
    if (!check.valid)
        check.problem = "the signature does not match";
}

// The hashes of one signed object under way, one per algorithm its signatures use.
struct SignedObjectHash {
    // Moved in from the level when its vers:SignedObject opens, so the results are filled in when
    // that element closes.
    std::vector<PendingSignature> signatures;
    // One running context per distinct digest. Two signatures using the same algorithm share one,
    // and an unknown algorithm gets none.
    std::vector<std::pair<const EVP_MD*, MdContext>> digests;

    // Linear search by digest pointer; gives nullptr when no context uses md.
    EVP_MD_CTX* digestFor(const EVP_MD* md) {
        for (auto& [m, c] : digests) {
            if (m == md)
                return c.get();
        }
        return nullptr;
    }
};

// The elements that hold signature blocks and their signed object: the object and each
// original revision inside a vers:ModifiedVEO.
struct Level {
    // The stack size just after the element was pushed, so its direct children close and open at
    // depth + 1.
    std::size_t depth = 0;  // element depth of the level's element
    // 0 for the root; each vers:OriginalVEO adds one to its enclosing level's value.
    int revisionDepth = 0;
    // Signature blocks read at this level, waiting for its vers:SignedObject to open.
    std::vector<PendingSignature> signatures;
    std::optional<PendingSignature> lock;
};

// One entry of the open-element stack, with the element's kind looked up once when it opens.
struct Element {
    std::string name;
    Kind kind = Kind::Other;
};

// One pass over the input. run() pulls blocks from the source and splits them at "<": the text
// before goes to text(), and markup() reads the rest of each tag through next(), which refills as
// needed.
class Reader {
  public:
    // The source and options are held by reference and must outlive the reader. Sniffing uses a
    // smaller buffer.
    Reader(const ByteSource& source, const ReadOptions& options, bool sniffing)
        : source_(source),
          options_(options),
          sniffing_(sniffing),
          buffer_(sniffing ? kSniffBufferSize : kBufferSize) {}

    // The loop ends at the end of the input, or early when a sniff has decided.
    V2Object run() {
        while (!decided_) {
            // Refill only once the buffer is used up; a source that gives 0 bytes ends the input.
            if (pos_ == end_ && !fill())
                break;
            if (sniffing_ && offset_ > kSniffLimit)
                break;
            const char* start = buffer_.data() + pos_;
            // Everything up to the next "<" in this buffer is text. With no "<" the whole rest of
            // the buffer is text, and the next fill continues it.
            const void* lt = std::memchr(start, '<', end_ - pos_);
            const std::size_t n =
                lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - start) : end_ - pos_;
            if (n > 0)
                text(start, n);
            pos_ += n;
            offset_ += n;
            if (lt) {
                // Steps past "<": markup() starts at the first byte after it.
                ++pos_;
                ++offset_;
                markup();
            }
        }
        // A sniff returns what it saw, with none of the completeness checks below.
        if (sniffing_)
            return std::move(object_);
        if (!rootSeen_)
            throw VersError("Not a VERS encapsulated object");
        if (!stack_.empty()) {
            throw VersError("The object is cut off: " + stack_.back().name + " is not closed");
        }
        // Only a complete, well-nested object reaches finish.
        finish();
        return std::move(object_);
    }

    bool isV2() const { return v2_; }

  private:
    // Counts the line ends of the buffer about to be overwritten, before it is replaced, so lineAt
    // can add them to lines within the new buffer.
    bool fill() {
        linesBeforeBuffer_ +=
            static_cast<std::uint64_t>(std::count(buffer_.data(), buffer_.data() + end_, '\n'));
        pos_ = 0;
        // The source returns how many bytes it wrote; 0 means the input has ended.
        end_ = source_(buffer_.data(), buffer_.size());
        return end_ > 0;
    }

    // The next byte of markup; throws at the end of the input.
    char next() {
        if (pos_ == end_ && !fill()) {
            throw VersError("The object is cut off inside markup at byte " +
                            std::to_string(offset_));
        }
        ++offset_;
        return buffer_[pos_++];
    }

    // Does nothing until a signed object is being hashed. Otherwise it strips white space in
    // pieces the size of stripped_, so the hashes cover the text without its blanks.
    void hash(const char* data, std::size_t size) {
        if (hashes_.empty())
            return;
        while (size > 0) {
            const std::size_t n = std::min(size, stripped_.size());
            const std::size_t used = stripSpace(data, n, stripped_.data());
            hashStripped(stripped_.data(), used);
            data += n;
            size -= n;
        }
    }

    // Every signed object still open, nested ones included, takes the same bytes in every digest
    // it uses.
    void hashStripped(const char* data, std::size_t size) {
        for (SignedObjectHash& h : hashes_) {
            for (auto& [md, context] : h.digests) {
                EVP_DigestUpdate(context.get(), data, size);
            }
        }
    }

    // Text is hashed first, whatever element holds it.
    void text(const char* data, std::size_t size) {
        hash(data, size);
        // Outside the root only white space may appear. A UTF-8 byte order mark is skipped, and
        // only at byte 0 of the input.
        if (stack_.empty()) {
            if (offset_ == 0 && std::string_view(data, size).starts_with("\xEF\xBB\xBF")) {
                data += 3;
                size -= 3;
            }
            for (std::size_t i = 0; i < size; ++i) {
                if (!isSpace(data[i])) {
                    throw VersError("Text outside the root element at byte " +
                                    std::to_string(offset_ + i));
                }
            }
            return;
        }
        // Text directly inside a document's data is decoded or counted, unless an element appeared
        // inside that data, which marks it as a nested object.
        if (!openDocuments_.empty() && stack_.back().kind == Kind::DocumentData &&
            !object_.documents[openDocuments_.back().index].nestedObject) {
            documentText(data, size);
        } else if (capturing_) {
            // Capture is bounded; text of longer elements is an error for the whole object.
            if (capture_.size() + size > kMaxCapture) {
                throw VersError("The text of " + stack_.back().name + " is too long");
            }
            capture_.append(data, size);
        }
    }

    // The line of the file at `data`, a place in the current buffer.
    // Counted on from the last place asked for, so that many documents in one buffer cost one
    // pass over it.
    std::uint64_t lineAt(const char* data) const {
        // `at` is the byte's place in the current buffer.
        const std::size_t at = static_cast<std::size_t>(data - buffer_.data());
        // A place before the last one asked for restarts the count from the start of the buffer.
        if (at < countedTo_) {
            countedTo_ = 0;
            countedLines_ = 0;
        }
        countedLines_ += static_cast<std::uint64_t>(
            std::count(buffer_.data() + countedTo_, buffer_.data() + at, '\n'));
        countedTo_ = at;
        return 1 + linesBeforeBuffer_ + countedLines_;
    }

    // Damage in one document's data is that document's alone: it is named with its line and the
    // reading goes on, so that the sound documents still come out.
    // The line of the file at which the decoder of the open document failed: its message counts
    // lines from the document's data on.
    std::uint64_t lineOfDecoderError(const engine::Base64Error& e, const char* near) const {
        const std::string_view message = e.what();
        const std::size_t at = message.find("at line ");
        std::uint64_t line = 0;
        for (std::size_t i = at == std::string_view::npos ? message.size() : at + 8;
             i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
            line = line * 10 + static_cast<std::uint64_t>(message[i] - '0');
        }
        return line > 0 ? openDocuments_.back().firstLine + line - 1 : lineAt(near);
    }

    // The decoder's message without its own place (counted from the document's data), which the
    // line of the file replaces.
    static std::string withoutBlockPlace(std::string why) {
        const std::size_t at = why.find(" at line ");
        const std::size_t column = why.find(", column ", at);
        if (at == std::string::npos || column == std::string::npos) {
            return why;
        }
        std::size_t end = column + 9;
        while (end < why.size() && why[end] >= '0' && why[end] <= '9') {
            ++end;
        }
        why.erase(at, end - at);
        return why;
    }

    // Marks the open document damaged, so its remaining text is skipped and its size ends as 0.
    // The problem names it, or says "a document" when it has no name.
    void damageDocument(std::uint64_t line, const std::string& why) {
        openDocuments_.back().damaged = true;
        V2Document& document = object_.documents[openDocuments_.back().index];
        document.problem = "The data of " + (document.name.empty() ? "a document" : document.name) +
                           " is not Base64 (line " + std::to_string(line) + " of the file)" +
                           (why.empty() ? "." : ": " + withoutBlockPlace(why));
    }

    // With a sink, decodes and writes the data as it passes. Without one, it only checks and
    // counts the Base64 characters.
    void documentText(const char* data, std::size_t size) {
        OpenDocument& open = openDocuments_.back();
        V2Document& document = object_.documents[open.index];
        if (open.damaged) {
            return;
        }
        if (options_.sink) {
            // 4 Base64 characters give at most 3 bytes, plus slack for the bytes the decoder holds
            // from earlier pieces.
            decoded_.resize(size * 3 / 4 + engine::kDecodeSlack);
            try {
                const std::size_t n = open.decoder.feed(data, size, decoded_.data());
                document.size += n;
                options_.sink->write(decoded_.data(), n);
            } catch (const engine::Base64Error& e) {
                damageDocument(lineOfDecoderError(e, data), e.what());
            }
            return;
        }
        bool stray = false;
        const std::uint64_t alphabet = countAlphabet(data, size, stray);
        if (stray) {
            const auto& classes = byteClasses();
            // countAlphabet reported a stray, so a class 3 byte lies within size and this search
            // stops at it, giving its line.
            std::size_t i = 0;
            while (classes[static_cast<unsigned char>(data[i])] != 3)
                ++i;
            damageDocument(lineAt(data + i), {});
            return;
        }
        // The decoded size is worked out from this count in endDocument.
        open.dataChars += alphabet;
    }

    // Copies markup up to `terminator` into the hash, or for CDATA into the element's text.
    void skipUntil(std::string_view terminator, bool asText) {
        // How many leading characters of the terminator end `piece`.
        std::size_t matched = 0;
        std::string piece;
        const auto flush = [&](std::size_t n) {
            if (asText) {
                text(piece.data(), n);
            } else {
                hash(piece.data(), n);
            }
            piece.erase(0, n);
        };
        while (matched < terminator.size()) {
            const char c = next();
            piece.push_back(c);
            if (c == terminator[matched]) {
                ++matched;
            } else if (matched >= 2 && terminator[0] == terminator[1] && c == terminator[0]) {
                // "--->" and "]]]>": the last two characters still begin the terminator.
            } else {
                matched = c == terminator[0] ? 1 : 0;
            }
            // Keeps memory bounded for long comments and CDATA: everything except a possible
            // partial terminator is passed on every 4096 bytes.
            if (piece.size() >= 4096 && matched < terminator.size()) {
                flush(piece.size() - matched);
            }
        }
        // Whatever comes before the terminator goes out as text or hash. The terminator bytes left
        // at the end are then hashed.
        flush(piece.size() - terminator.size());
        hash(piece.data(), piece.size());
    }

    // Called just after "<". raw holds the markup read so far, so it can be hashed whole.
    void markup() {
        std::string raw = "<";
        const char first = next();
        raw.push_back(first);
        if (first == '!' || first == '?') {
            if (first == '?') {
                hash(raw.data(), raw.size());
                skipUntil("?>", false);
                return;
            }
            // "<!--", "<![CDATA[" or a declaration.
            while (raw.size() < 9) {
                raw.push_back(next());
                if (raw == "<!--") {
                    hash(raw.data(), raw.size());
                    skipUntil("-->", false);
                    return;
                }
                if (raw == "<![CDATA[") {
                    hash(raw.data(), raw.size());
                    skipUntil("]]>", true);
                    return;
                }
                if (raw.size() >= 4 && raw.compare(0, 4, "<!--") != 0 &&
                    raw.compare(0, 3, "<![") != 0) {
                    break;
                }
            }
            // Declarations are allowed only before the root. Their bytes are never hashed, and no
            // hash can be open there.
            if (rootSeen_)
                throw VersError("A declaration inside the object");
            declaration(raw);
            return;
        }
        // Scans to the ">" outside quotes, so an attribute value may hold ">". A bare "<" outside
        // quotes is an error.
        char quote = 0;
        char c = first;
        while (true) {
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '<') {
                throw VersError("Malformed tag at byte " + std::to_string(offset_));
            }
            if (raw.size() > kMaxTag) {
                throw VersError("A tag longer than " + std::to_string(kMaxTag) + " bytes");
            }
            c = next();
            raw.push_back(c);
        }
        // Passes the text between "<" and ">".
        const Tag tag = parseTag(std::string_view(raw).substr(1, raw.size() - 2), offset_);
        if (tag.end) {
            // The end tag is hashed before close(), so a vers:SignedObject's own end tag is inside
            // its hash when the hash is finished.
            hash(raw.data(), raw.size());
            close(tag);
        } else {
            open(tag, raw);
        }
    }

    // The DOCTYPE, with an internal subset whose brackets, quotes and comments may hold ">".
    void declaration(std::string& raw) {
        // Starts by counting the "[" already read into raw; the declaration then ends at a ">"
        // outside quotes once the brackets are balanced.
        int brackets = 0;
        char quote = 0;
        for (char c : raw.substr(2)) {
            if (c == '[')
                ++brackets;
        }
        while (true) {
            const char c = next();
            if (raw.size() > kMaxTag)
                throw VersError("A declaration longer than 64 KiB");
            raw.push_back(c);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return;
            }
        }
    }

    Level* currentLevel() { return levels_.empty() ? nullptr : &levels_.back(); }

    // True when the element just under the top of the stack has this kind.
    bool parentIs(Kind kind) const {
        return stack_.size() >= 2 && stack_[stack_.size() - 2].kind == kind;
    }

    void open(const Tag& tag, const std::string& raw) {
        // The first start tag must be the VERS root. A second root throws.
        if (stack_.empty()) {
            if (rootSeen_)
                throw VersError("Content after the root element");
            if (tag.name != kRoot) {
                // A sniff that finds another root decides at once: not V2.
                if (sniffing_) {
                    decided_ = true;
                    return;
                }
                throw VersError("Not a VERS encapsulated object: the root is " + tag.name);
            }
            rootSeen_ = true;
        }
        if (stack_.size() >= kMaxDepth)
            throw VersError("Elements nest too deeply");
        // Any element inside document data makes that document a nested object: its text is no
        // longer decoded or counted, and its size ends as 0.
        if (!openDocuments_.empty() && stack_.back().kind == Kind::DocumentData) {
            object_.documents[openDocuments_.back().index].nestedObject = true;
        }
        const Kind kind = kindOf(tag.name);
        stack_.push_back({tag.name, kind});
        // Started before the start tag is hashed, so a vers:SignedObject's own start tag goes into
        // its new hash.
        if (kind == Kind::SignedObject) {
            startSignedObject(tag);
        }
        hash(raw.data(), raw.size());
        switch (kind) {
            case Kind::Object:
            case Kind::OriginalObject: {
                Level level;
                level.depth = stack_.size();
                // For example: root 0, a vers:OriginalVEO inside it 1, another inside that 2.
                level.revisionDepth = (levels_.empty() ? 0 : levels_.back().revisionDepth) +
                                      (kind == Kind::OriginalObject ? 1 : 0);
                maxRevisionDepth_ = std::max(maxRevisionDepth_, level.revisionDepth);
                levels_.push_back(std::move(level));
                break;
            }
            case Kind::SignatureBlock:
            case Kind::LockSignatureBlock:
                // Only signature blocks that are direct children of the level's element are read;
                // deeper ones are ignored. A new block replaces any unfinished one.
                if (currentLevel() && currentLevel()->depth + 1 == stack_.size()) {
                    signature_.emplace();
                    if (const std::string* id = tag.attribute("vers:id"))
                        signature_->id = *id;
                    if (const std::string* signs = tag.attribute("vers:signsSignatureBlock")) {
                        signature_->signsBlock = *signs;
                    }
                }
                break;
            // Resets the name, so the first vers:SourceFileIdentifier inside this encoding names
            // its document.
            case Kind::Encoding:
                if (!tag.attributes.empty())
                    v2_ = true;
                encodingName_.reset();
                break;
            case Kind::DocumentData:
                if (!tag.attributes.empty())
                    v2_ = true;
                startDocument(tag);
                break;
            default:
                break;
        }
        // A sniff stops as soon as any sign of V2 appears.
        if (sniffing_ && v2_)
            decided_ = true;
        // Capturing elements share one buffer, cleared whenever one opens.
        if (capturesText(kind)) {
            capturing_ = true;
            capture_.clear();
        }
        // A self-closing tag closes through a made-up end tag. Its bytes were hashed once already
        // as the start tag.
        if (tag.selfClosing)
            close(Tag{true, false, tag.name, {}});
    }

    void close(const Tag& tag) {
        // An end tag must name the element on top of the stack.
        if (stack_.empty() || stack_.back().name != tag.name) {
            throw VersError("The end tag " + tag.name + " at byte " + std::to_string(offset_) +
                            (stack_.empty() ? std::string(" closes nothing")
                                            : " does not close " + stack_.back().name));
        }
        const Kind kind = stack_.back().kind;
        if (capturing_ && capturesText(kind)) {
            capturing_ = false;
            endCapture(kind);
        }
        switch (kind) {
            case Kind::DocumentData:
                endDocument();
                break;
            case Kind::SignatureBlock:
            case Kind::LockSignatureBlock:
                // The same direct-child test as in open(), so only blocks that were read get
                // finished.
                if (signature_ && currentLevel() && currentLevel()->depth + 1 == stack_.size()) {
                    endSignatureBlock(kind);
                }
                break;
            case Kind::SignedObject:
                endSignedObject();
                break;
            case Kind::Object:
            case Kind::OriginalObject:
                endLevel();
                break;
            default:
                break;
        }
        // Popped only after handling, so the handlers still see the closing element in the stack
        // size. endSignedObject compares that size with hashLevels_.
        stack_.pop_back();
    }

    void endCapture(Kind kind) {
        // Signature and Certificate text stays raw Base64, with blanks removed when decoded. Every
        // other capture is trimmed and unescaped.
        std::string value = kind == Kind::Signature || kind == Kind::Certificate
                                ? std::move(capture_)
                                : engine::unescapeXmlText(engine::trim(capture_));
        capture_.clear();
        switch (kind) {
            case Kind::Version:
                // Taken only from a vers:Version directly under the root, while no revision level
                // is open.
                if (levels_.size() == 1 && stack_.size() == 2) {
                    object_.version = value;
                    if (value.starts_with("2."))
                        v2_ = true;
                    if (sniffing_)
                        decided_ = true;
                }
                break;
            case Kind::ObjectType:
                // The first vers:ObjectType met outside any revision wins.
                if (object_.objectType.empty() && levels_.size() == 1)
                    object_.objectType = value;
                break;
            case Kind::SourceIdentifier:
                // Only the first identifier after an Encoding opened is kept.
                if (!encodingName_)
                    encodingName_ = value;
                break;
            case Kind::AlgorithmIdentifier:
                if (signature_)
                    signature_->algorithmIdentifier = value;
                break;
            case Kind::Signer:
                if (signature_)
                    signature_->signer = value;
                break;
            case Kind::Signature:
                if (signature_)
                    signature_->signatureText = std::move(value);
                break;
            case Kind::Certificate:
                // The counter rises for every certificate; only the first certificate's text is
                // kept.
                if (signature_ && signature_->certificates++ == 0) {
                    signature_->certificate = std::move(value);
                }
                break;
            default:
                break;
        }
    }

    // The label is the block's id, or for a lock, "lock of" and its target, or else a numbered
    // name. One counter serves both kinds: two unnamed signatures and then an unnamed lock with no
    // target give "signature 1", "signature 2", "lock signature 3".
    SignatureCheck& newCheck(PendingSignature& pending, SignatureKind kind) {
        if (object_.signatures.size() >= kMaxSignatures) {
            throw VersError("More than " + std::to_string(kMaxSignatures) + " signatures");
        }
        pending.result = object_.signatures.size();
        SignatureCheck& check = object_.signatures.emplace_back();
        check.kind = kind;
        if (!pending.id.empty()) {
            check.label = pending.id;
        } else if (kind == SignatureKind::Lock && !pending.signsBlock.empty()) {
            check.label = "lock of " + pending.signsBlock;
        } else {
            check.label = (kind == SignatureKind::Lock ? "lock signature " : "signature ") +
                          std::to_string(++unnamedSignatures_);
        }
        check.subject = pending.signer;
        // The revision is stored as a depth here; finish() turns it into a revision number.
        check.revision = currentLevel()->revisionDepth;  // turned into a revision at the end
        digestOf(pending.algorithmIdentifier, check.algorithm);
        return check;
    }

    // With verification off, the block is dropped and no check is recorded.
    void endSignatureBlock(Kind kind) {
        PendingSignature pending = std::move(*signature_);
        signature_.reset();
        if (!options_.verifySignatures)
            return;
        Level& level = *currentLevel();
        // A plain signature waits at its level for the vers:SignedObject it signs.
        if (kind == Kind::SignatureBlock) {
            newCheck(pending, SignatureKind::Signature);
            level.signatures.push_back(std::move(pending));
            return;
        }
        SignatureCheck& check = newCheck(pending, SignatureKind::Lock);
        // A lock signature signs the Base64 text of the signature block it names.
        const auto target = std::find_if(
            level.signatures.begin(), level.signatures.end(), [&](const PendingSignature& s) {
                // Only blocks still waiting are searched: once the level's vers:SignedObject has
                // opened, they have been moved out.
                return !pending.signsBlock.empty() && s.id == pending.signsBlock;
            });
        std::string algorithm;
        const EVP_MD* md = digestOf(pending.algorithmIdentifier, algorithm);
        if (target == level.signatures.end()) {
            check.problem = "it names no signature block before it";
        } else if (!md) {
            check.problem = "unknown signature algorithm";
        } else {
            // The named block's signature text, without blanks, is digested in one step.
            const std::string content = engine::withoutBlanks(target->signatureText);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int digestSize = 0;
            EVP_Digest(content.data(), content.size(), digest, &digestSize, md, nullptr);
            checkSignature(pending, md, digest, digestSize, check);
        }
    }

    // A vers:VEOVersion of 2.x marks V2. Hashing starts only when verifying, when the element is a
    // direct child of a level, and when signatures are waiting there.
    void startSignedObject(const Tag& tag) {
        if (const std::string* version = tag.attribute("vers:VEOVersion")) {
            if (version->starts_with("2."))
                v2_ = true;
        }
        Level* level = currentLevel();
        if (!options_.verifySignatures || !level || level->depth + 1 != stack_.size() ||
            level->signatures.empty()) {
            return;
        }
        if (hashes_.size() >= kMaxNestedSignedObjects) {
            throw VersError("Signed objects nest too deeply");
        }
        SignedObjectHash h;
        // Clearing leaves the level empty, so endLevel does not report these signatures as signing
        // nothing.
        h.signatures = std::move(level->signatures);
        level->signatures.clear();
        for (const PendingSignature& s : h.signatures) {
            std::string name;
            const EVP_MD* md = digestOf(s.algorithmIdentifier, name);
            if (md && !h.digestFor(md)) {
                MdContext context(EVP_MD_CTX_new());
                if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
                    throw VersError("Cannot start a digest");
                }
                h.digests.emplace_back(md, std::move(context));
            }
        }
        // Records the stack size, so only the end tag at this same depth finishes this hash.
        hashLevels_.push_back(stack_.size());
        hashes_.push_back(std::move(h));
    }

    void endSignedObject() {
        // Any other vers:SignedObject, such as one that started no hash, leaves the hashes alone.
        if (hashLevels_.empty() || hashLevels_.back() != stack_.size())
            return;
        SignedObjectHash h = std::move(hashes_.back());
        hashes_.pop_back();
        hashLevels_.pop_back();
        for (const PendingSignature& s : h.signatures) {
            SignatureCheck& check = object_.signatures[s.result];
            std::string name;
            const EVP_MD* md = digestOf(s.algorithmIdentifier, name);
            if (!md) {
                check.problem = "unknown signature algorithm";
                continue;
            }
            // Each signature finishes a copy of the context, because several signatures may share
            // one context for the same digest.
            MdContext copy(EVP_MD_CTX_new());
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int digestSize = 0;
            if (!copy || EVP_MD_CTX_copy_ex(copy.get(), h.digestFor(md)) != 1 ||
                EVP_DigestFinal_ex(copy.get(), digest, &digestSize) != 1) {
                check.problem = "the digest failed";
                continue;
            }
            checkSignature(s, md, digest, digestSize, check);
        }
    }

    // Signatures still waiting here never met a signed object.
    void endLevel() {
        for (const PendingSignature& s : levels_.back().signatures) {
            object_.signatures[s.result].problem = "it signs no object";
        }
        levels_.pop_back();
    }

    void startDocument(const Tag& tag) {
        if (object_.documents.size() >= kMaxDocuments) {
            throw VersError("More than " + std::to_string(kMaxDocuments) + " documents");
        }
        V2Document document;
        if (const std::string* id = tag.attribute("vers:id"))
            document.id = *id;
        // Both spellings are accepted. When both are present, the second one listed wins.
        for (const char* pointer : {"vers:forContentsSeeElement", "vers:forContentSeeElement"}) {
            if (const std::string* to = tag.attribute(pointer))
                document.pointsTo = *to;
        }
        // A name is given only when the data sits directly in a vers:Encoding that supplied an
        // identifier.
        if (parentIs(Kind::Encoding) && encodingName_) {
            document.sourceIdentifier = *encodingName_;
            document.name = lastPathComponent(*encodingName_);
        }
        document.revision = currentLevel() ? currentLevel()->revisionDepth : 0;
        object_.documents.push_back(std::move(document));
        // firstLine is the line just after the start tag, where the data begin.
        openDocuments_.push_back(
            {object_.documents.size() - 1, 0, {}, false, lineAt(buffer_.data() + pos_)});
        if (options_.sink)
            options_.sink->begin(openDocuments_.back().index, object_.documents.back());
    }

    void endDocument() {
        if (openDocuments_.empty())
            return;
        OpenDocument& open = openDocuments_.back();
        V2Document& document = object_.documents[open.index];
        // Nested objects and damaged data report size 0.
        if (document.nestedObject) {
            document.size = 0;
        } else if (open.damaged) {
            document.size = 0;
        } else if (options_.sink) {
            unsigned char tail[engine::kDecodeSlack];
            try {
                // Flushes the bytes the decoder still holds, which may throw for a bad final
                // group.
                const std::size_t n = open.decoder.finish(tail);
                document.size += n;
                options_.sink->write(tail, n);
            } catch (const engine::Base64Error& e) {
                damageDocument(lineOfDecoderError(e, buffer_.data() + pos_), e.what());
                document.size = 0;
            }
        } else {
            const std::uint64_t chars = open.dataChars;
            // Each full group of 4 characters gives 3 bytes, 3 left over give 2 and 2 give 1. For
            // example, 10 characters give 2 × 3 + 1 = 7 bytes.
            document.size = chars / 4 * 3 + (chars % 4 == 3 ? 2 : chars % 4 == 2 ? 1 : 0);
        }
        if (options_.sink)
            options_.sink->end(open.index);
        openDocuments_.pop_back();
    }

    void finish() {
        // Revisions count the deepest nesting plus one. Depths then invert: with deepest depth 2
        // there are 3 revisions, the root's documents are revision 3 and the deepest are revision
        // 1.
        object_.revisions = maxRevisionDepth_ + 1;
        // Only documents with their own data can be pointed to. emplace keeps the first document
        // with a given id.
        std::map<std::string_view, std::size_t> byId;
        for (std::size_t i = 0; i < object_.documents.size(); ++i) {
            const V2Document& d = object_.documents[i];
            if (!d.id.empty() && d.pointsTo.empty())
                byId.emplace(d.id, i);
        }
        for (V2Document& d : object_.documents) {
            d.revision = object_.revisions - d.revision;
            if (d.pointsTo.empty())
                continue;
            const auto it = byId.find(d.pointsTo);
            // A resolved pointer takes its target's size, and its name when it has none of its
            // own.
            d.resolved = it != byId.end();
            if (d.resolved) {
                d.target = it->second;
                d.size = object_.documents[it->second].size;
                if (d.name.empty())
                    d.name = object_.documents[it->second].name;
            }
        }
        for (SignatureCheck& s : object_.signatures) {
            s.revision = object_.revisions - s.revision;
        }
    }

    const ByteSource& source_;
    const ReadOptions& options_;
    const bool sniffing_;
    std::vector<char> buffer_;
    std::array<char, 64 * 1024> stripped_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t linesBeforeBuffer_ = 0;  // line ends in the buffers already read
    // mutable because lineAt is const but advances this count.
    mutable std::size_t countedTo_ = 0;    // line ends counted in the buffer up to here
    mutable std::uint64_t countedLines_ = 0;
    // Bytes consumed from the start of the input; used for error places and the sniff limit.
    std::uint64_t offset_ = 0;

    bool rootSeen_ = false;
    // Set only while sniffing, once the answer is known; it ends run()'s loop.
    bool decided_ = false;
    bool v2_ = false;
    std::vector<Element> stack_;
    std::vector<Level> levels_;
    int maxRevisionDepth_ = 0;

    bool capturing_ = false;
    std::string capture_;
    // The identifier for the current encoding's document, reset when each vers:Encoding opens.
    std::optional<std::string> encodingName_;
    std::optional<PendingSignature> signature_;
    int unnamedSignatures_ = 0;

    // Parallel to hashLevels_: one hash per open signed object that has signatures, innermost
    // last.
    std::vector<SignedObjectHash> hashes_;
    std::vector<std::size_t> hashLevels_;

    struct OpenDocument {
        std::size_t index = 0;
        std::uint64_t dataChars = 0;
        engine::Base64BlockReader decoder;
        bool damaged = false;
        // Only the innermost open document takes text, and damage applies to it alone.
        std::uint64_t firstLine = 1;  // the line of the file where its data begin
    };
    std::vector<OpenDocument> openDocuments_;
    // Reused across pieces of text, so it grows to the largest piece rather than being made anew.
    std::vector<unsigned char> decoded_;

    V2Object object_;
};

// The lambda holds the file by reference, so the file must outlive every read made through it.
ByteSource fileSource(engine::InputFile& file) {
    return [&file](char* data, std::size_t size) { return file.read(data, size); };
}

}  // namespace

// Trims, then keeps what follows the last slash or backslash. For example, " a/b\\c.txt " gives
// "c.txt".
std::string lastPathComponent(std::string_view identifier) {
    const std::string trimmed = engine::trim(identifier);
    const std::size_t slash = trimmed.find_last_of("\\/");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

V2Object readV2(const ByteSource& source, const ReadOptions& options) {
    Reader reader(source, options, false);
    return reader.run();
}

V2Object readV2File(const std::filesystem::path& path, const ReadOptions& options) {
    engine::InputFile file(path);
    return readV2(fileSource(file), options);
}

// Sniffs with default options, reading at most about kSniffLimit bytes.
bool isVersV2(const ByteSource& source) {
    const ReadOptions options;
    Reader reader(source, options, true);
    try {
        reader.run();
    } catch (const VersError&) {
        // A head that is not well-formed is judged on what was read before the fault.
    }
    return reader.isV2();
}

bool isVersV2File(const std::filesystem::path& path) {
    engine::InputFile file(path);
    return isVersV2(fileSource(file));
}

}  // namespace vel::vers
