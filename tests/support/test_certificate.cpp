#include "test_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tavrel::testsupport {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate::TestCertificate(const std::vector<std::string>& ip_addresses) {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");

  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);

  std::string alt_names = "DNS:localhost";
  for (const std::string& ip : ip_addresses) alt_names += ",IP:" + ip;
  AddExtension(cert.get(), NID_subject_alt_name, alt_names);
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  pem_.assign(data, static_cast<std::size_t>(size));

  context_ = SSL_CTX_new(TLS_server_method());
  Check(context_ != nullptr, "SSL_CTX_new");
  if (SSL_CTX_use_certificate(context_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(context_, key.get()) != 1) {
    SSL_CTX_free(context_);
    context_ = nullptr;
    Check(false, "use certificate");
  }
}

TestCertificate::~TestCertificate() { SSL_CTX_free(context_); }

}  // namespace tavrel::testsupport
