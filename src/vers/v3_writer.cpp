/*
 * Builds a signed VERS V3 object as a zip, and loads the PKCS#12 keys that sign it. writeV3Object
 * checks keys, metadata and path names, and renders both XML files once in advance, so bad input
 * fails before any output. It then streams each piece into the zip through PieceSink, which hashes
 * the same bytes it writes. The collected hashes go into VEOContent.xml, which is written with
 * VEOHistory.xml and the readme; each key then signs the exact bytes of those two files into a
 * numbered pair of signature files. The output is committed only after the zip is finished and no
 * stop was asked.
 */
#include "vers/v3_writer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <set>
#include <string_view>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"
#include "vers/v3_zip_writer.h"

namespace fs = std::filesystem;

namespace vel::vers {

namespace {

constexpr std::string_view kVersNamespace = "http://www.prov.vic.gov.au/VERS";
constexpr std::string_view kOwnTermsNamespace = "urn:velmora:terms:";
// How much of a piece passes between two looks at the stop flag.
constexpr std::uint64_t kStopCheckBytes = 64ull << 20;

const EVP_MD* digestOf(V3HashAlgorithm hash) {
    // Any value other than Sha256 selects SHA-512; the algorithm names written by signatureXml and
    // v3ContentXml follow the same split.
    return hash == V3HashAlgorithm::Sha256 ? EVP_sha256() : EVP_sha512();
}

std::string base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock writes 4 characters per 3 input bytes plus a terminating NUL, hence the
    // extra byte. For example, 32 bytes need 4 * 11 + 1 = 45, and the string is cut to the 44
    // characters returned.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Text of outside origin must be well-formed UTF-8 without the control characters that XML
// cannot hold, or the object's XML would not parse.
void checkText(std::string_view text, std::string_view what) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tab, line feed and carriage return are the only control characters below 0x20 that XML
        // 1.0 allows.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            throw engine::VelError(std::string(what) +
                                   " holds a control character: " + std::string(text));
        }
        // The lead byte gives the sequence length: 0xC3 has top bits 110, so "é" (C3 A9) is 2
        // bytes. A stray continuation byte such as 0x80 gets 0 and is rejected.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xe  ? 3
                             : (c >> 3) == 0x1e ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) {
            throw engine::VelError(std::string(what) + " is not UTF-8 text.");
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Each following byte must be a continuation byte of the form 10xxxxxx.
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) {
                throw engine::VelError(std::string(what) + " is not UTF-8 text.");
            }
        }
        i += length;
    }
}

// Text and attribute values alike; a carriage return is written as a reference, which a
// reader's line-end normalisation keeps.
std::string escaped(std::string_view text) {
    const std::string quoted = engine::escapeXmlAttribute(text);
    std::string out;
    out.reserve(quoted.size());
    for (const char c : quoted) {
        if (c == '\r') {
            out += "&#13;";
        } else {
            out += c;
        }
    }
    return out;
}

// A meta name as an XML local name that gives the name back: every byte that a name cannot
// hold becomes _xHH_.
std::string ownTermName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // For example, "Due date" becomes "Due_x20_date", with the space replaced by its hex code.
        if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_') {
            out += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "_x";
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
            out += '_';
        }
    }
    // A name may not start with a digit, "-" or ".", so "2nd" becomes "_2nd"; an empty name
    // becomes "_".
    if (out.empty() || (std::isalpha(static_cast<unsigned char>(out[0])) == 0 && out[0] != '_')) {
        out.insert(out.begin(), '_');
    }
    return out;
}

std::string aglsTerm(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kTerms = {
        "title", "creator", "date", "subject", "description", "identifier", "rights", "publisher"};
    // Matched trimmed and without regard to case: " Title " gives "dcterms:title". Any other name
    // gives an empty string, and the caller then files it under the own terms.
    const std::string lower = engine::toLower(std::string(engine::trim(name)));
    for (const std::string_view term : kTerms) {
        if (lower == term) {
            return "dcterms:" + lower;
        }
    }
    return {};
}

std::string randomUrn() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw engine::VelError("Cannot draw random bytes for the object's identifier.");
    }
    // Sets the version 4 and variant bits, so the bytes form a standard random UUID.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xf];
    }
    return out;
}

// The record office's list of long-term sustainable formats, by extension: its checker fails an
// information piece without a file of one of them.
constexpr std::array<std::string_view, 83> kLongTermFormats = {
    "arc",  "bwav", "bwf",  "cgm", "cpg",  "css",  "csv", "dbf",   "dcp",  "dem", "dng",  "doc",
    "docx", "dpx",  "dtd",  "dwg", "dxf",  "ecw",  "eml", "epub",  "f4a",  "f4v", "flac", "geojson",
    "gml",  "gpkg", "gzip", "htm", "html", "img",  "jp2", "jpeg",  "jpg",  "jsn", "json", "kml",
    "kmz",  "las",  "m2v",  "m4a", "m4v",  "mbox", "mbx", "mj2",   "mjp",  "mp3", "mp4",  "mpeg",
    "mpg",  "msg",  "odg",  "odp", "ods",  "odt",  "ogg", "ogv",   "p21",  "pdf", "png",  "ppt",
    "pptx", "prj",  "pst",  "sbn", "sbx",  "shp",  "shx", "siard", "step", "stp", "svg",  "tar",
    "tif",  "tiff", "tsv",  "txt", "warc", "wav",  "xls", "xlsx",  "xml",  "xsd", "zip"};

bool isAbsoluteUri(std::string_view text) {
    const std::size_t colon = text.find(':');
    // The scheme must be at least one character, start with a letter and be followed by something:
    // "urn:x" passes, while "abc" and "urn:" fail.
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(text[0])) == 0 || colon + 1 == text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Spaces, controls and characters not allowed in a URI fail anywhere. Before the colon
        // only letters, digits, "+", "-" and "." may appear, so "C:\dir" fails on its backslash.
        if (c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
            c == '\\' || c == '^' || c == '`' ||
            (i < colon && std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.')) {
            return false;
        }
    }
    return true;
}

std::string nowDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r is the reentrant POSIX form, so parallel writers do not share a static result.
    gmtime_r(&now, &utc);
    char text[32];
    // The offset is written as +00:00 because the time is UTC; the text is 25 characters, well
    // within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

void checkPathName(const std::string& path, std::set<std::string>& seen) {
    checkText(path, "A content file's path name");
    // Leading or trailing slashes and any backslash are refused outright; the loop then refuses
    // empty, "." and ".." parts.
    bool bad = path.empty() || path.front() == '/' || path.back() == '/' ||
               path.find('\\') != std::string::npos;
    std::size_t start = 0;
    // Each pass takes the text up to the next slash or the end: "a/b" yields "a" then "b", while
    // "a//b" yields an empty part and fails. After the last part, start becomes size + 1, which
    // ends the loop.
    while (!bad && start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = std::string_view(path).substr(start, end - start);
        bad = part.empty() || part == "." || part == "..";
        start = end + 1;
    }
    if (bad) {
        throw engine::VelError("Not a path name a content file can have: " + path);
    }
    // Top-level names starting with "veo" in any case are reserved, so no piece can take the name
    // of VEOContent.xml or the other standard files.
    if (path.find('/') == std::string::npos && engine::toLower(path).starts_with("veo")) {
        throw engine::VelError("A content file cannot take the name of the object's own file: " +
                               path);
    }
    // Duplicates are caught by exact byte comparison of the path names.
    if (!seen.insert(path).second) {
        throw engine::VelError("Two content files have one path name: " + path);
    }
}

class PieceSink : public V3ContentSink {
  public:
    // stop is held by reference, so the function passed in must outlive the sink.
    PieceSink(ZipWriter& zip, const EVP_MD* md, const std::function<bool()>& stop)
        : zip_(zip), stop_(stop), ctx_(EVP_MD_CTX_new()) {
        if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
            // The destructor does not run when the constructor throws, so the context is freed
            // here.
            EVP_MD_CTX_free(ctx_);
            throw engine::VelError("Cannot start a hash.");
        }
    }
    ~PieceSink() override { EVP_MD_CTX_free(ctx_); }
    PieceSink(const PieceSink&) = delete;
    PieceSink& operator=(const PieceSink&) = delete;

    void write(const char* data, std::size_t size) override {
        // The hash and the zip see exactly the same bytes in the same order, so the recorded hash
        // matches the stored entry.
        EVP_DigestUpdate(ctx_, data, size);
        zip_.write(data, size);
        sinceCheck_ += size;
        // The stop flag is asked once per 64 MiB, so a long piece can be stopped partway without a
        // call per chunk.
        if (sinceCheck_ >= kStopCheckBytes) {
            sinceCheck_ = 0;
            if (stop_ && stop_()) {
                throw engine::SilentStop();
            }
        }
    }
    // Finalises the digest, so it must be called once, after the piece has been produced.
    std::string hash() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        return base64(digest, length);
    }

  private:
    ZipWriter& zip_;
    const std::function<bool()>& stop_;
    EVP_MD_CTX* ctx_;
    std::uint64_t sinceCheck_ = 0;
};

std::string signatureXml(const V3SigningKey& key, const std::string& signedBytes,
                         V3HashAlgorithm hash, const std::string& dateTime) {
    // The signature covers exactly the bytes passed in, which writeV3Object also stores as the
    // signed entry.
    const std::string signature = key.sign(signedBytes, hash);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vers:SignatureBlock xmlns:vers=\"";
    xml += kVersNamespace;
    xml += "\">\n <vers:Version>3.0</vers:Version>\n <vers:SignatureAlgorithm>";
    xml += hash == V3HashAlgorithm::Sha256 ? "SHA256withRSA" : "SHA512withRSA";
    xml += "</vers:SignatureAlgorithm>\n <vers:SignatureDateTime>" + dateTime +
           "</vers:SignatureDateTime>\n <vers:Signer>" + escaped(key.signer()) +
           "</vers:Signer>\n <vers:Signature>" +
           base64(reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) +
           "</vers:Signature>\n <vers:CertificateChain>\n";
    for (const std::string& certificate : key.certificates()) {
        // The certificates are already base64 DER, with the signer's own first, as load stores
        // them.
        xml += "  <vers:Certificate>" + certificate + "</vers:Certificate>\n";
    }
    xml += " </vers:CertificateChain>\n</vers:SignatureBlock>\n";
    return xml;
}

}  // namespace

// --- signing keys ---------------------------------------------------------------------------

struct V3SigningKey::State {
    EVP_PKEY* key = nullptr;
    std::string signer;
    std::vector<std::string> certificates;
    // The State owns the key; the certificates are kept only in their encoded form.
    ~State() { EVP_PKEY_free(key); }
};

V3SigningKey::V3SigningKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
V3SigningKey::~V3SigningKey() = default;
V3SigningKey::V3SigningKey(V3SigningKey&&) noexcept = default;
V3SigningKey& V3SigningKey::operator=(V3SigningKey&&) noexcept = default;

namespace {

std::string certificateBase64(X509* certificate) {
    unsigned char* der = nullptr;
    // With *der null, i2d_X509 allocates the buffer, which OPENSSL_free releases after encoding.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        throw engine::VelError("Cannot encode a certificate.");
    }
    std::string out = base64(der, static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

std::string subjectText(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        throw engine::VelError("Out of memory reading a certificate.");
    }
    // RFC 2253 form with the high-bit escaping flag cleared, so UTF-8 characters in names stay as
    // UTF-8 instead of becoming escape sequences.
    X509_NAME_print_ex(bio, X509_get_subject_name(certificate), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length > 0 ? length : 0));
    BIO_free(bio);
    return out;
}

}  // namespace

V3SigningKey V3SigningKey::load(const fs::path& file, const std::string& password) {
    const std::string name = file.string();
    std::error_code ec;
    // Checked before it is opened: a pipe or a device would block the read or never end.
    if (!fs::is_regular_file(file, ec)) {
        throw engine::VelError("Not a PKCS#12 key file: " + name);
    }
    std::string bytes;
    {
        // Caps the read at 1 MiB, so a large file named by mistake is refused before it is read.
        constexpr std::uint64_t kLongestKeyFile = 1 << 20;
        engine::InputFile in(file);
        if (in.isFolder() || in.size() > kLongestKeyFile) {
            throw engine::VelError("Not a PKCS#12 key file: " + name);
        }
        bytes.resize(static_cast<std::size_t>(in.size()));
        // The second resize keeps only what was actually read.
        bytes.resize(in.readFull(bytes.data(), bytes.size()));
    }
    // Clears earlier OpenSSL errors, so the reason looked up below comes from this file's parse.
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
    if (p12 == nullptr) {
        throw engine::VelError("Not a PKCS#12 key file: " + name);
    }
    // A verified MAC proves the password is right, which lets a later parse failure be told apart
    // from a wrong password. Without a MAC, any parse failure is reported as a wrong password.
    const bool macChecked = PKCS12_mac_present(p12) == 1;
    if (macChecked &&
        PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) != 1) {
        PKCS12_free(p12);
        throw engine::VelError("The password does not open the key file " + name);
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int parsed = PKCS12_parse(p12, password.c_str(), &key, &certificate, &chain);
    PKCS12_free(p12);
    // The key is handed to State at once, and Release frees the certificate and chain, so every
    // throw below frees all three.
    auto state = std::make_unique<State>();
    state->key = key;
    struct Release {
        X509* certificate;
        STACK_OF(X509) * chain;
        ~Release() {
            X509_free(certificate);
            sk_X509_pop_free(chain, X509_free);
        }
    } release{certificate, chain};
    if (parsed != 1 && macChecked) {
        // The password is right: the file's own ciphers are what this system cannot read.
        const unsigned long error = ERR_peek_last_error();
        const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
        throw engine::VelError("Cannot read the key file " + name + ": " +
                               (reason != nullptr ? reason : "unknown error") + ".");
    }
    if (parsed != 1) {
        throw engine::VelError("The password does not open the key file " + name);
    }
    if (key == nullptr || certificate == nullptr) {
        throw engine::VelError("The key file holds no key with its certificate: " + name);
    }
    if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
        throw engine::VelError("The key in " + name + " is not an RSA key.");
    }
    // Proves the certificate's public key pairs with the private key, so signatures verify against
    // the first certificate written.
    if (X509_check_private_key(certificate, key) != 1) {
        throw engine::VelError("The certificate in " + name + " is not that of its key.");
    }
    state->signer = subjectText(certificate);
    state->certificates.push_back(certificateBase64(certificate));
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        X509* next = sk_X509_value(chain, i);
        // A chain entry equal to the signer's certificate is skipped, so that certificate appears
        // only once.
        if (X509_cmp(next, certificate) != 0) {
            state->certificates.push_back(certificateBase64(next));
        }
    }
    return V3SigningKey(std::move(state));
}

const std::string& V3SigningKey::signer() const {
    return state_->signer;
}

const std::vector<std::string>& V3SigningKey::certificates() const {
    return state_->certificates;
}

std::string V3SigningKey::sign(const std::string& data, V3HashAlgorithm hash) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature;
    std::size_t length = 0;
    // Two calls to EVP_DigestSign: the first, with a null buffer, gives the largest signature
    // length; the second writes the signature and sets length to its actual size, used to trim
    // below. The comma expression resizes between them inside the && chain, so any failing step
    // skips the rest.
    const bool ok =
        ctx != nullptr &&
        EVP_DigestSignInit(ctx, nullptr, digestOf(hash), nullptr, state_->key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1 &&
        (signature.resize(length), true) &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        throw engine::VelError("Cannot sign with the key of " + state_->signer);
    }
    signature.resize(length);
    return signature;
}

// --- the object -----------------------------------------------------------------------------

std::string v3FolderName(const fs::path& target) {
    std::string name = target.filename().string();
    // The suffix is matched in any case: "Case1.ZIP" gives "Case1", and a name without it is used
    // whole.
    if (engine::toLower(name).ends_with(".zip")) {
        name.resize(name.size() - 4);
    }
    return name;
}

bool hasLongTermFormat(std::string_view pathName) {
    // Only the last dot of the last path part counts: "scans/report.final.PDF" gives "pdf" and
    // passes, while "README" and "dir.v2/file" have no extension and fail.
    const std::size_t slash = pathName.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? pathName : pathName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string extension = engine::toLower(name.substr(dot + 1));
    return std::find(kLongTermFormats.begin(), kLongTermFormats.end(), extension) !=
           kLongTermFormats.end();
}

std::vector<std::string> missingV3Metadata(
    const std::vector<std::pair<std::string, std::string>>& metadata) {
    std::vector<std::string> missing;
    for (const char* required : {"Title", "Creator", "Date"}) {
        const std::string term = aglsTerm(required);
        // Matching goes through aglsTerm, so names compare trimmed and in any case. A blank value
        // does not count, so a Title of "  " still leaves Title missing.
        const bool present = std::any_of(metadata.begin(), metadata.end(), [&](const auto& pair) {
            return aglsTerm(pair.first) == term && !engine::trim(pair.second).empty();
        });
        if (!present) {
            missing.emplace_back(required);
        }
    }
    return missing;
}

std::string v3ContentXml(const V3ObjectSpec& spec, const std::vector<std::string>& hashes) {
    std::string identifier;
    for (const auto& [name, value] : spec.metadata) {
        // The first identifier with a non-blank value wins; later ones are written as ordinary
        // metadata.
        if (aglsTerm(name) == "dcterms:identifier" && identifier.empty()) {
            identifier = engine::trim(value);
        }
    }
    // The description's subject must be an absolute URI; an identifier that is none is kept
    // as a value only. Without any, the object gets one of its own.
    const std::string generated = identifier.empty() ? randomUrn() : std::string();
    // Example: the identifier "REF-12" has no colon, so the about URI is a fresh urn:uuid while
    // "REF-12" stays as its value. With no identifier, the same generated URN serves as both the
    // about URI and the identifier.
    const std::string about = isAbsoluteUri(identifier) ? identifier
                              : generated.empty()       ? randomUrn()
                                                        : generated;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vers:VEOContent xmlns:vers=\"";
    xml += kVersNamespace;
    xml += "\">\n <vers:Version>3.0</vers:Version>\n <vers:HashFunctionAlgorithm>";
    xml += spec.hash == V3HashAlgorithm::Sha256 ? "SHA-256" : "SHA-512";
    xml +=
        "</vers:HashFunctionAlgorithm>\n <vers:InformationObject>\n"
        "  <vers:InformationObjectType>Record</vers:InformationObjectType>\n"
        "  <vers:InformationObjectDepth>1</vers:InformationObjectDepth>\n"
        "  <vers:MetadataPackage>\n"
        "   <vers:MetadataSchemaIdentifier>http://prov.vic.gov.au/vers/schema/AGLS"
        "</vers:MetadataSchemaIdentifier>\n"
        "   <vers:MetadataSyntaxIdentifier>http://www.w3.org/1999/02/22-rdf-syntax-ns"
        "</vers:MetadataSyntaxIdentifier>\n"
        "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:aglsterms=\"http://www.agls.gov.au/"
        "agls/terms/\" xmlns:own=\"";
    xml += kOwnTermsNamespace;
    xml += "\">\n    <rdf:Description rdf:about=\"" + escaped(about) + "\">\n";
    for (const auto& [name, value] : spec.metadata) {
        checkText(name, "A metadata name");
        checkText(value, "The metadata value of " + name);
        std::string term = aglsTerm(name);
        if (term.empty()) {
            term = "own:" + ownTermName(name);
        }
        xml += "     <" + term + ">" + escaped(value) + "</" + term + ">\n";
    }
    if (!generated.empty()) {
        xml += "     <dcterms:identifier>" + generated + "</dcterms:identifier>\n";
    }
    xml += "    </rdf:Description>\n   </rdf:RDF>\n  </vers:MetadataPackage>\n";
    for (std::size_t i = 0; i < spec.pieces.size(); ++i) {
        const V3PieceToWrite& piece = spec.pieces[i];
        checkText(piece.label, "A label");
        xml += "  <vers:InformationPiece>\n   <vers:Label>" + escaped(piece.label) +
               "</vers:Label>\n   <vers:ContentFile>\n    <vers:PathName>" +
               escaped(piece.pathName) + "</vers:PathName>\n    <vers:HashValue>" +
               (i < hashes.size() ? hashes[i] : std::string()) +
               "</vers:HashValue>\n   </vers:ContentFile>\n  </vers:InformationPiece>\n";
    }
    xml += " </vers:InformationObject>\n</vers:VEOContent>\n";
    return xml;
}

std::string v3HistoryXml(const V3ObjectSpec& spec, const std::string& dateTime) {
    // Only the two free-text fields need checking; the date comes from nowDateTime.
    checkText(spec.eventDescription, "The history event");
    checkText(spec.initiator, "The initiator");
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vers:VEOHistory xmlns:vers=\"";
    xml += kVersNamespace;
    xml += "\">\n <vers:Version>3.0</vers:Version>\n <vers:Event>\n  <vers:EventDateTime>" +
           dateTime +
           "</vers:EventDateTime>\n  <vers:EventType>Created</vers:EventType>\n"
           "  <vers:Initiator>" +
           escaped(spec.initiator) + "</vers:Initiator>\n  <vers:Description>" +
           escaped(spec.eventDescription) +
           "</vers:Description>\n </vers:Event>\n</vers:VEOHistory>\n";
    return xml;
}

void writeV3Object(const fs::path& target, const V3ObjectSpec& spec,
                   const std::function<bool()>& stopRequested) {
    if (spec.keys == nullptr || spec.keys->empty()) {
        throw engine::VelError("A V3 object needs at least one signing key.");
    }
    std::error_code ec;
    // A folder or device at the target is refused; a missing target is fine.
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
        throw engine::VelError("Cannot write " + target.string() + ": it is not a regular file.");
    }
    if (const auto missing = missingV3Metadata(spec.metadata); !missing.empty()) {
        std::string names;
        for (const std::string& name : missing) {
            names += (names.empty() ? "" : ", ") + name;
        }
        throw engine::VelError("A V3 object's metadata needs a Title, a Creator and a Date; " +
                               names + (missing.size() == 1 ? " is" : " are") + " missing.");
    }
    std::set<std::string> seen;
    // All path names are checked before any is written, which also catches duplicates.
    for (const V3PieceToWrite& piece : spec.pieces) {
        checkPathName(piece.pathName, seen);
    }
    if (spec.notice) {
        for (const V3PieceToWrite& piece : spec.pieces) {
            if (!hasLongTermFormat(piece.pathName)) {
                spec.notice(piece.pathName +
                            ": not one of the long-term formats the record office accepts; its "
                            "checker will fail this piece.");
            }
        }
    }
    const std::string folder = v3FolderName(target);
    const std::string dateTime = nowDateTime();
    // The XML is checked before a byte is written, so that bad metadata costs no copying.
    (void)v3ContentXml(spec, {});
    (void)v3HistoryXml(spec, dateTime);

    // The zip goes into the replacing output, and commit comes last, after every check and write
    // has passed.
    engine::ReplacingOutputFile output(target);
    ZipWriter zip(output.file());
    std::vector<std::string> hashes;
    hashes.reserve(spec.pieces.size());
    for (const V3PieceToWrite& piece : spec.pieces) {
        if (stopRequested && stopRequested()) {
            throw engine::SilentStop();
        }
        // prepare, when given, supplies the entry size in place of sizeHint.
        zip.beginEntry(folder + "/" + piece.pathName,
                       piece.prepare ? piece.prepare() : piece.sizeHint);
        // A new sink per piece gives each piece its own hash.
        PieceSink sink(zip, digestOf(spec.hash), stopRequested);
        piece.produce(sink);
        zip.endEntry();
        // hashes keeps the pieces' order, which v3ContentXml relies on to pair hashes and pieces
        // by index.
        hashes.push_back(sink.hash());
    }
    const std::string content = v3ContentXml(spec, hashes);
    // Uses the same dateTime as the advance check, so the history text is the same as the one
    // already checked.
    const std::string history = v3HistoryXml(spec, dateTime);
    zip.addEntry(folder + "/VEOContent.xml", content);
    zip.addEntry(folder + "/VEOHistory.xml", history);
    zip.addEntry(folder + "/VEOReadme.txt", v3Readme());
    // Each key signs both files, and the keys are numbered from 1: two keys give
    // VEOContentSignature1.xml, VEOContentSignature2.xml and the matching history pair.
    for (std::size_t i = 0; i < spec.keys->size(); ++i) {
        const V3SigningKey& key = (*spec.keys)[i];
        const std::string n = std::to_string(i + 1);
        zip.addEntry(folder + "/VEOContentSignature" + n + ".xml",
                     signatureXml(key, content, spec.hash, dateTime));
        zip.addEntry(folder + "/VEOHistorySignature" + n + ".xml",
                     signatureXml(key, history, spec.hash, dateTime));
    }
    zip.finish();
    // A stop asked during the last writes still leaves the output uncommitted.
    if (stopRequested && stopRequested()) {
        throw engine::SilentStop();
    }
    output.commit();
}

}  // namespace vel::vers
