// Signatures of revised objects, made at test time with a fresh key: each revision's signatures
// cover their own signed object, the outer ones everything inside theirs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "engine/base64_block.h"
#include "vers/v2_reader.h"

namespace vel::vers {
namespace {

// Makes a fresh 2048-bit RSA key and a self-signed certificate with common name "revision signer",
// serial 1, valid for one hour and signed with SHA-256, and keeps its DER form as Base64 text for
// the signature blocks.
struct Signer {
    Signer() {
        key.reset(EVP_RSA_gen(2048));
        certificate.reset(X509_new());
        // The version field counts from zero, so 2 makes this an X.509 v3 certificate.
        X509_set_version(certificate.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
        X509_NAME* name = X509_get_subject_name(certificate.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("revision signer"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate.get(), name);
        X509_set_pubkey(certificate.get(), key.get());
        X509_sign(certificate.get(), key.get(), EVP_sha256());
        unsigned char* der = nullptr;
        // With der null, i2d_X509 allocates the output buffer itself; it is released with
        // OPENSSL_free once it has been encoded.
        const int size = i2d_X509(certificate.get(), &der);
        certificateText = engine::encodeBlock(std::string_view(reinterpret_cast<char*>(der), size));
        OPENSSL_free(der);
    }

    // White space is dropped before signing, so the signature covers the same stripped text the
    // reader verifies, and indentation added later does not break it.
    std::string sign(std::string_view text, const EVP_MD* md) const {
        std::string stripped;
        for (char c : text) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                stripped.push_back(c);
        }
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, md, nullptr, key.get());
        // The first EVP_DigestSign call, with no output buffer, only reports the largest signature
        // size; the second writes the signature and updates size to its real length, which resize
        // then applies.
        std::size_t size = 0;
        EVP_DigestSign(context.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(stripped.data()), stripped.size());
        std::string signature(size, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(stripped.data()), stripped.size());
        signature.resize(size);
        return engine::encodeBlock(signature);
    }

    // The signature text is passed in instead of being computed here, so a test can put in any
    // content, as the "AAAA" of the many-blocks case shows.
    std::string block(const std::string& id, const char* oid, const std::string& signature) const {
        return "<vers:SignatureBlock vers:id=\"" + id +
               "\">\n<vers:SignatureAlgorithm><vers:SignatureAlgorithmIdentifier>" + oid +
               "</vers:SignatureAlgorithmIdentifier></vers:SignatureAlgorithm>\n"
               "<vers:Signer>CN=revision signer</vers:Signer><vers:Signature>\n" +
               signature + "</vers:Signature>\n<vers:CertificateBlock><vers:Certificate>\n" +
               certificateText + "</vers:Certificate></vers:CertificateBlock>\n" +
               "</vers:SignatureBlock>\n";
    }

    // Members are destroyed in reverse order, so the certificate is freed before the key it holds.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
    std::string certificateText;
};

// The reader is expected to report these identifiers as "RSA with SHA-1" and "RSA with SHA-512".
constexpr const char* kSha1 = "1.2.840.113549.1.1.5";
constexpr const char* kSha512 = "1.2.840.113549.1.1.13";

// The data sits on lines of its own; the ids are id and id plus "-Data", and the source name is id
// plus ".txt".
std::string encoding(const std::string& id, const std::string& data) {
    return "<vers:Encoding vers:id=\"" + id +
           "\"><vers:EncodingMetadata><vers:SourceFileIdentifier>C:\\r\\" + id +
           ".txt</vers:SourceFileIdentifier></vers:EncodingMetadata>\n<vers:DocumentData "
           "vers:id=\"" +
           id + "-Data\">\n" + data + "\n</vers:DocumentData></vers:Encoding>";
}

// A revised record (revision 2, signed with SHA-1) holding its original (revision 1, signed with
// SHA-512 when it was made).
std::string revisedObject(const Signer& signer, const std::string& revisedData,
                          const std::string& originalData, bool tamperOriginal) {
    const std::string original =
        "<vers:SignedObject vers:VEOVersion=\"2.0\"><vers:ObjectContent><vers:Record>"
        "<vers:Document>" +
        encoding("R1", originalData) +
        "</vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject>";
    // Revision 1 is signed over its own signed object alone.
    const std::string originalBlock =
        signer.block("Revision-1-Signature-1", kSha512, signer.sign(original, EVP_sha512()));
    // One builder serves both the text that is signed and the text that is stored, so the two
    // differ only in the original object passed in.
    const auto outerWith = [&](const std::string& originalObject) {
        return "<vers:SignedObject vers:VEOVersion=\"2.0\"><vers:ObjectMetadata><vers:ObjectType>"
               "ModifiedVEO</vers:ObjectType></vers:ObjectMetadata><vers:ObjectContent>"
               "<vers:ModifiedVEO><vers:DateTimeModified>2024</vers:DateTimeModified>"
               "<vers:RevisedVEO><vers:SignedObject><vers:ObjectContent><vers:Record>"
               "<vers:Document>" +
               encoding("R2", revisedData) +
               "</vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject>"
               "</vers:RevisedVEO><vers:OriginalVEO><vers:Version>2.0</vers:Version>\n" +
               originalBlock + originalObject +
               "</vers:OriginalVEO></vers:ModifiedVEO></vers:ObjectContent></vers:SignedObject>";
    };
    // Both signatures are computed before the optional tampering, which swaps the first character
    // of the original's data for "Z", so both must then fail.
    const std::string outer = outerWith(original);
    std::string stored = original;
    if (tamperOriginal)
        stored.replace(stored.find(originalData), 1, "Z");
    // The revision 2 block comes before the signed object it covers.
    return "<?xml version=\"1.0\"?>\n<vers:VERSEncapsulatedObject><vers:VEOFormatDescription/>"
           "<vers:Version>2.0</vers:Version>\n" +
           signer.block("Revision-2-Signature-1", kSha1, signer.sign(outer, EVP_sha1())) +
           outerWith(stored) + "\n</vers:VERSEncapsulatedObject>\n";
}

// Reads at most 1000 bytes per call with signature checking on; pos is captured by reference and
// outlives the readV2 call.
V2Object verify(const std::string& text) {
    ReadOptions options;
    options.verifySignatures = true;
    std::size_t pos = 0;
    return readV2(
        [&](char* data, std::size_t size) {
            const std::size_t n = std::min<std::size_t>({size, 1000, text.size() - pos});
            std::copy_n(text.data() + pos, n, data);
            pos += n;
            return n;
        },
        options);
}

TEST(V2Signatures, EachRevisionIsCheckedWithItsOwnAlgorithm) {
    const Signer signer;
    struct Case {
        const char* what;
        std::string text;
        bool revision2Valid;
        bool revision1Valid;
    };
    const Case cases[] = {
        {"as signed", revisedObject(signer, "bmV3", "b2xk", false), true, true},
        // The original changed after both signatures: both cover it.
        {"original changed", revisedObject(signer, "bmV3", "b2xk", true), false, false},
    };
    for (const Case& c : cases) {
        const V2Object object = verify(c.text);
        ASSERT_EQ(object.signatures.size(), 2u) << c.what;
        EXPECT_EQ(object.revisions, 2);
        // Signatures are listed outermost first: revision 2, then revision 1.
        const SignatureCheck& outer = object.signatures[0];
        const SignatureCheck& inner = object.signatures[1];
        EXPECT_EQ(outer.label, "Revision-2-Signature-1");
        EXPECT_EQ(outer.revision, 2);
        EXPECT_EQ(outer.algorithm, "RSA with SHA-1");
        EXPECT_EQ(outer.valid, c.revision2Valid) << c.what << ": " << outer.problem;
        EXPECT_EQ(inner.label, "Revision-1-Signature-1");
        EXPECT_EQ(inner.revision, 1);
        EXPECT_EQ(inner.algorithm, "RSA with SHA-512");
        EXPECT_EQ(inner.subject, "CN=revision signer");
        EXPECT_EQ(inner.valid, c.revision1Valid) << c.what << ": " << inner.problem;
    }
    // A change in the revision alone leaves the original's signature standing.
    std::string text = revisedObject(signer, "bmV3", "b2xk", false);
    // "bmV3" occurs only in the revision 2 data, so this changes text covered by the outer
    // signature and not by the original's.
    text.replace(text.find("bmV3"), 4, "bmV4");
    const V2Object object = verify(text);
    ASSERT_EQ(object.signatures.size(), 2u);
    EXPECT_FALSE(object.signatures[0].valid);
    EXPECT_TRUE(object.signatures[1].valid);
}

TEST(V2Signatures, UnknownAlgorithmsAndMissingCertificatesAreInvalid) {
    const Signer signer;
    std::string text = revisedObject(signer, "bmV3", "b2xk", false);
    // kSha1 first occurs in the outer block, which heads the object.
    text.replace(text.find(kSha1), std::string_view(kSha1).size(), "1.2.3.4");
    // The last certificate in the text belongs to the revision 1 block; its content is erased,
    // which leaves an empty Certificate element.
    const std::size_t certificate = text.rfind("<vers:Certificate>");
    text.replace(certificate, text.find("</vers:Certificate>", certificate) - certificate,
                 "<vers:Certificate>");
    const V2Object object = verify(text);
    ASSERT_EQ(object.signatures.size(), 2u);
    EXPECT_FALSE(object.signatures[0].valid);
    EXPECT_EQ(object.signatures[0].algorithm, "1.2.3.4");
    EXPECT_EQ(object.signatures[0].problem, "unknown signature algorithm");
    EXPECT_FALSE(object.signatures[1].valid);
    EXPECT_EQ(object.signatures[1].problem, "no readable certificate");
}

// Signature blocks cost an RSA check each: past a bound the object is refused, not checked.
TEST(V2Signatures, ManySignatureBlocksAreRefused) {
    const Signer signer;
    std::string text = "<vers:VERSEncapsulatedObject><vers:Version>2.0</vers:Version>";
    // 1001 blocks with placeholder signatures must be refused with VersError as a whole, not
    // checked one by one.
    for (int i = 0; i < 1001; ++i) {
        text += signer.block("S" + std::to_string(i), kSha1, "AAAA");
    }
    text += "<vers:SignedObject/></vers:VERSEncapsulatedObject>";
    EXPECT_THROW(verify(text), VersError);
}

}  // namespace
}  // namespace vel::vers
