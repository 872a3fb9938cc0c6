#pragma once

#include <memory>
#include <string>
#include <vector>

struct ssl_ctx_st;

namespace tavrel::testsupport {

// A server TLS context with a freshly made self-signed certificate (P-256 key, one day valid)
// for the given loopback IP addresses and "localhost". Nothing is written to disk.
class TestCertificate {
 public:
  explicit TestCertificate(const std::vector<std::string>& ip_addresses);
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  ssl_ctx_st* Context() const { return context_; }
  const std::string& Pem() const { return pem_; }

 private:
  ssl_ctx_st* context_ = nullptr;
  std::string pem_;
};

}  // namespace tavrel::testsupport
