/*
 * Seals and opens relay payloads with AES-256-GCM under the pairing key. A sealed payload is the
 * random nonce, the ciphertext (as long as the plaintext) and the tag, in that order, in unpadded
 * base64url. open_message takes that same layout apart. seal_state wraps a sealed inbox in the
 * "state" frame, and sealed_state_size predicts that frame's length without sealing.
 */
#include "src/link/seal.h"

#include <openssl/evp.h>

#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

constexpr std::string_view kStateHead = R"({"ct":")";
constexpr std::string_view kStateTail = R"(","t":"state"})";

// Unpadded base64url length: four characters per three bytes, plus one more than any leftover
// bytes. For 10 bytes, three groups give 12 and the one leftover byte adds 2, so 14.
std::size_t base64url_length(std::size_t bytes) { return bytes / 3 * 4 + (bytes % 3 == 0 ? 0 : bytes % 3 + 1); }

// OpenSSL counts in int; inbox texts stay far below that.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::expected<std::string, std::string> seal_payload(const LinkKey& key, std::span<const std::uint8_t> plain) {
  if (!fits_int(plain.size())) return std::unexpected(std::string("the message is too long to seal"));
  // The whole output buffer is sized up front. Its first kNonceBytes are filled randomly and
  // passed to EVP_EncryptInit_ex as the IV.
  std::vector<std::uint8_t> out(kNonceBytes + plain.size() + kTagBytes);
  platform::random_bytes(std::as_writable_bytes(std::span(out.data(), kNonceBytes)));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // GCM writes its ciphertext during Update, so the tag is placed right after plain.size()
  // ciphertext bytes.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len, plain.data(), static_cast<int>(plain.size())) ==
          1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("the cipher library failed to seal"));
  return base64url_encode(out);
}

std::expected<std::string, std::string> seal_state(const LinkKey& key, std::string_view text) {
  auto payload = seal_payload(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!payload) return std::unexpected(payload.error());
  Json message = Json::object();
  message["ct"] = std::move(*payload);
  message["t"] = "state";
  return dump_json(message);
}

std::size_t sealed_state_size(std::size_t text_bytes) {
  // Mirrors the frame seal_state builds, compact with "ct" before "t". base64url characters need
  // no JSON escaping, so the head and tail lengths add exactly.
  return kStateHead.size() + base64url_length(kMinPayloadBytes + text_bytes) + kStateTail.size();
}

std::expected<std::string, std::string> open_message(const LinkKey& key, std::string_view payload) {
  auto bytes = base64url_decode(payload);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < kMinPayloadBytes) return std::unexpected(std::string("too short"));
  const std::size_t n = bytes->size() - kMinPayloadBytes;
  if (!fits_int(n)) return std::unexpected(std::string("wrong key or damaged message"));
  std::string plain(n, '\0');
  // The tag sits right after the n ciphertext bytes, which start just behind the nonce.
  std::uint8_t* tag = bytes->data() + kNonceBytes + n;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The tag is checked by OpenSSL in constant time.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes->data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<std::uint8_t*>(plain.data()), &len,
                        bytes->data() + kNonceBytes, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<std::uint8_t*>(plain.data()) + len, &tail) == 1;
  if (!ok) return std::unexpected(std::string("wrong key or damaged message"));
  return plain;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A system clock set before the Unix epoch gives 0 rather than wrapping.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace trovik
