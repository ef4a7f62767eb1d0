/*
 * Turns a signature file into a V3SignatureBlock with a small streaming handler, then checks the
 * signature in V3SignatureCheck. The constructor settles everything that can be known before the
 * signed bytes arrive: algorithm, certificate, RSA key and signature length. It opens an OpenSSL
 * verify context only when all of these hold. update then feeds in the signed file's bytes and
 * finish gives the verdict. Any failure empties the context, so later calls do nothing and the
 * outcome keeps the problem that was found.
 */
#include "vers/v3_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "engine/text_util.h"
#include "vers/v3_format.h"
#include "vers/v3_object.h"
#include "vers/v3_xml.h"

namespace vel::vers {

namespace {

class SignatureHandler : public V3XmlHandler {
  public:
    void start(std::string_view ns, std::string_view local, std::string_view) override {
        ++depth_;
        // Every start clears both the text and the field, so only text directly inside a childless
        // element is kept; a field element that has children keeps none.
        text_.clear();
        field_ = nullptr;
        const bool vers = ns == v3::kNamespace;
        if (depth_ == 1) {
            if (!vers || local != "SignatureBlock") {
                throw V3Error(
                    "A signature file does not begin with a vers:SignatureBlock element.");
            }
        } else if (depth_ == 2 && vers) {
            // Depth-2 vers elements with other names, and all non-vers elements, are ignored; a
            // repeated field overwrites the earlier value.
            if (local == "Version") {
                field_ = &block.version;
            } else if (local == "SignatureAlgorithm") {
                field_ = &block.algorithm;
            } else if (local == "SignatureDateTime") {
                field_ = &block.dateTime;
            } else if (local == "Signer") {
                field_ = &block.signer;
            } else if (local == "Signature") {
                field_ = &block.signatureText;
            }
        } else if (depth_ == 3 && vers && local == "Certificate") {
            // A vers:Certificate counts at depth 3 under any depth-2 element, and each one adds a
            // new entry in document order.
            block.certificates.emplace_back();
            field_ = &block.certificates.back();
        }
    }
    void end() override {
        if (field_) {
            // Signature and certificate text lose every blank, since Base64 may be wrapped across
            // lines; all other fields are only trimmed.
            const bool base64 =
                field_ == &block.signatureText ||
                (!block.certificates.empty() && field_ == &block.certificates.back());
            *field_ = base64 ? engine::withoutBlanks(text_) : engine::trim(text_);
        }
        field_ = nullptr;
        --depth_;
    }
    void text(std::string_view chars) override {
        if (field_) {
            text_.append(chars);
        }
    }

    V3SignatureBlock block;

  private:
    int depth_ = 0;
    std::string* field_ = nullptr;
    std::string text_;
};

std::string decodeBase64(std::string_view text) {
    // Bad Base64 becomes an empty string, which the callers report as an unreadable certificate or
    // signature.
    return v3::decodeBase64(text).value_or(std::string());
}

std::string subjectOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio) {
        return {};
    }
    // Writes the subject in RFC 2253 form without escaping bytes that have the high bit set, so
    // UTF-8 names stay readable. On failure the result is empty and the vers:Signer text stays in
    // place.
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

V3SignatureBlock parseV3Signature(std::string_view xml) {
    SignatureHandler handler;
    V3XmlParser parser(handler, "The signature file");
    parser.feed(xml.data(), xml.size());
    parser.finish();
    return std::move(handler.block);
}

struct V3SignatureCheck::State {
    Outcome outcome;
    std::string signature;
    // Null whenever the signature cannot be checked, or can no longer be checked; update and
    // finish both test it.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{nullptr, EVP_MD_CTX_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
};

V3SignatureCheck::V3SignatureCheck(const V3SignatureBlock& block)
    : state_(std::make_unique<State>()) {
    Outcome& o = state_->outcome;
    o.subject = block.signer;
    const auto algorithm = v3::signatureAlgorithmNamed(block.algorithm);
    o.algorithm = algorithm ? std::string(algorithm->shown) : block.algorithm;
    if (!algorithm) {
        o.problem = "the signature algorithm \"" + engine::escapeControls(block.algorithm) +
                    "\" is not one of SHA1withRSA, SHA256withRSA, SHA384withRSA, SHA512withRSA";
        return;
    }
    if (block.certificates.empty()) {
        o.problem = "the signature file carries no certificate";
        return;
    }
    // Only the first certificate, the signer's, is parsed; the rest of the chain is not looked at
    // here.
    const std::string der = decodeBase64(block.certificates.front());
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    if (!certificate) {
        o.problem = "the signer's certificate cannot be read";
        return;
    }
    if (const std::string subject = subjectOf(certificate.get()); !subject.empty()) {
        o.subject = subject;
    }
    state_->key.reset(X509_get_pubkey(certificate.get()));
    if (!state_->key || EVP_PKEY_base_id(state_->key.get()) != EVP_PKEY_RSA) {
        o.problem = "the signer's certificate holds no RSA key";
        return;
    }
    state_->signature = decodeBase64(block.signatureText);
    if (state_->signature.empty()) {
        o.problem = "the signature is no Base64 text";
        return;
    }
    const auto keyBytes = static_cast<std::size_t>(EVP_PKEY_get_size(state_->key.get()));
    // An RSA signature is exactly as long as the key's modulus: a 2048-bit key gives 256 bytes, so
    // any other length cannot match.
    if (state_->signature.size() != keyBytes) {
        o.problem = "the signature is " + std::to_string(state_->signature.size()) +
                    " bytes long; the signer's key makes signatures of " + std::to_string(keyBytes);
        return;
    }
    state_->context.reset(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    // Uses PKCS#1 v1.5 padding, set on the key context that EVP_DigestVerifyInit hands back.
    if (!state_->context ||
        EVP_DigestVerifyInit(state_->context.get(), &keyContext, algorithm->md(), nullptr,
                             state_->key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0) {
        state_->context.reset();
        o.problem = "the signature cannot be checked here";
    }
}

V3SignatureCheck::~V3SignatureCheck() = default;

void V3SignatureCheck::update(const char* data, std::size_t size) {
    if (state_->context && EVP_DigestVerifyUpdate(state_->context.get(), data, size) != 1) {
        state_->context.reset();
        state_->outcome.problem = "the signature cannot be checked here";
    }
}

V3SignatureCheck::Outcome V3SignatureCheck::finish() {
    Outcome& o = state_->outcome;
    if (state_->context) {
        const int result = EVP_DigestVerifyFinal(
            state_->context.get(), reinterpret_cast<const unsigned char*>(state_->signature.data()),
            state_->signature.size());
        o.valid = result == 1;
        if (!o.valid) {
            o.problem = "the signature does not match";
        }
        // Dropping the context makes a second finish return the same outcome without verifying
        // again.
        state_->context.reset();
    }
    return o;
}

}  // namespace vel::vers
