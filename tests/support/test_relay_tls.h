#pragma once
// A certificate authority made on the spot for tests, and server certificates
// it signs, so that the relay link's TLS path runs against a local server.
// Trust it by pointing SSL_CERT_FILE at the authority's certificate file.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace trovik::testing {

struct ServerCertificate {
  std::string chain_pem;  // the server's certificate, then the authority's
  std::string key_pem;
};

class TestAuthority {
 public:
  // A fresh P-256 key and a self-signed authority certificate; throws
  // std::runtime_error when OpenSSL fails.
  explicit TestAuthority(const std::string& name);
  ~TestAuthority();
  TestAuthority(TestAuthority&&) noexcept;
  TestAuthority& operator=(TestAuthority&&) noexcept;

  [[nodiscard]] const std::string& cert_pem() const;
  // A server certificate for these DNS names and IP addresses.
  [[nodiscard]] ServerCertificate issue(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses) const;
  // Writes the authority's certificate as a PEM file (for SSL_CERT_FILE).
  void write_cert(const std::filesystem::path& file) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovik::testing
