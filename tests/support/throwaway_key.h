/*
 * Generates an RSA key, builds a certificate whose issuer is its own subject, signs it with that
 * key, and writes key and certificate as one password-protected PKCS#12 file; a failure to create
 * or encode throws std::runtime_error.
 */
#pragma once
// A throwaway RSA key with a self-signed certificate, written as a PKCS#12 file for the test
// that needs one: no key of any value is ever committed.

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/file_io.h"

namespace vel::test {

inline void writeThrowawayKey(const std::filesystem::path& file, const std::string& password,
                              const std::string& commonName = "Throwaway Signer", int bits = 2048) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) {
        throw std::runtime_error("cannot make a test key");
    }
    // Serial number 1, valid from now for 60*60*24 seconds, which is one day.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60L * 60 * 24);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Velmora tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Setting the issuer equal to the subject makes the certificate self-signed.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    // "test" is the friendly name; nullptr adds no CA chain, and the zeros leave the algorithms,
    // iteration counts and key type to OpenSSL's defaults.
    PKCS12* p12 = PKCS12_create(password.c_str(), "test", key, certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS12 allocates the buffer itself; it is freed with OPENSSL_free after
    // being copied.
    const int length = p12 != nullptr ? i2d_PKCS12(p12, &der) : -1;
    PKCS12_free(p12);
    X509_free(certificate);
    EVP_PKEY_free(key);
    // Checked only after the OpenSSL objects are freed.
    if (length <= 0) {
        throw std::runtime_error("cannot write a test key");
    }
    const std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    engine::writeWholeFile(file, bytes);
}

}  // namespace vel::test
