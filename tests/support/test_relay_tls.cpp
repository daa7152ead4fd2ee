/*
 * Builds a throwaway certificate authority with OpenSSL and signs server certificates with it,
 * handing everything back as PEM text. The constructor makes a P-256 key and a self-signed CA
 * certificate through make_cert with null issuer arguments. issue calls make_cert again with the
 * authority's certificate and key as issuer, then adds the alternative names and signs again.
 * OpenSSL objects live in unique_ptrs with free-function deleters, and each checked call that
 * fails becomes a std::runtime_error.
 */
#include "tests/support/test_relay_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace trovik::testing {

namespace {

// These deleters let unique_ptr release OpenSSL objects, so an exception thrown by check leaks
// nothing already made.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test authority: ") + what + " failed");
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Both issuer and subject go into the context. The "hash" key identifier reads the subject's
  // public key, and "keyid:always" reads the issuer's, so make_cert sets the public key before
  // adding extensions.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "certificate extension");
  // The result is checked only after the free, so the extension is released whether or not adding
  // it worked.
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, "adding an extension");
}

// A certificate for `key` named `cn`, signed by the issuer (itself when
// `issuer` is null).
Cert make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key) {
  // One counter serves the whole process and every authority in it, so each certificate gets its
  // own serial: 1, 2, 3 and so on.
  static std::atomic<long> serial{1};
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  check(X509_set_version(cert.get(), 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++) == 1, "serial");
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) != nullptr, "not after");
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                   -1, -1, 0) == 1,
        "subject");
  check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1, "issuer");
  X509* signer = issuer ? issuer : cert.get();
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  // With no issuer, the certificate is a CA that signs certificates. Otherwise it is a TLS server
  // leaf whose authority key identifier points at the issuer.
  if (issuer == nullptr) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // A null issuer_key means the new key signs its own certificate.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string cert_to_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
  char* data = nullptr;
  // data points into the BIO's own buffer, and it is copied into the string before the BIO is
  // freed at return.
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string key_to_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

// Holds the authority's key and certificate, and keeps the PEM so that cert_pem and issue never
// encode it again. A moved-from authority has no Impl.
struct TestAuthority::Impl {
  Key key;
  Cert cert;
  std::string pem;
};

TestAuthority::TestAuthority(const std::string& name) : impl_(std::make_unique<Impl>()) {
  impl_->key = new_key();
  impl_->cert = make_cert(impl_->key.get(), name, nullptr, nullptr);
  impl_->pem = cert_to_pem(impl_->cert.get());
}

TestAuthority::~TestAuthority() = default;
TestAuthority::TestAuthority(TestAuthority&&) noexcept = default;
TestAuthority& TestAuthority::operator=(TestAuthority&&) noexcept = default;

const std::string& TestAuthority::cert_pem() const { return impl_->pem; }

ServerCertificate TestAuthority::issue(const std::vector<std::string>& dns_names,
                                       const std::vector<std::string>& ip_addresses) const {
  Key key = new_key();
  const std::string cn = dns_names.empty() ? (ip_addresses.empty() ? "server" : ip_addresses[0]) : dns_names[0];
  std::string names;
  for (const auto& n : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  Cert cert = make_cert(key.get(), cn, impl_->cert.get(), impl_->key.get());
  if (!names.empty()) {
    add_ext(cert.get(), impl_->cert.get(), NID_subject_alt_name, names);
    // make_cert already signed the certificate, and adding the names afterwards spoils that
    // signature, so it is signed again.
    check(X509_sign(cert.get(), impl_->key.get(), EVP_sha256()) > 0, "signing again");
  }
  // The leaf comes first and the authority after it; the key is written unencrypted.
  return {cert_to_pem(cert.get()) + impl_->pem, key_to_pem(key.get())};
}

void TestAuthority::write_cert(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary);
  out << impl_->pem;
  // Throws if the file could not be opened or written.
  check(static_cast<bool>(out), "writing the certificate file");
}

}  // namespace trovik::testing
