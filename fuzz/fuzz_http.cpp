// libFuzzer target for the phone server's request reading: the input is the
// bytes a phone sends, handed over in pieces of varying size; whatever request
// comes out is routed as the server would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/remote/http_request.h"
#include "src/remote/phone_api.h"

namespace {

class FuzzSource final : public trovik::ByteSource {
 public:
  explicit FuzzSource(std::string_view bytes) : rest_(bytes) {}
  std::expected<std::size_t, std::string> recv(std::span<char> into) override {
    // Pieces of 1 to 97 bytes, so that short reads are fuzzed too.
    const std::size_t piece = std::min({into.size(), rest_.size(), std::size_t{1} + step_++ % 97});
    std::copy_n(rest_.data(), piece, into.data());
    rest_.remove_prefix(piece);
    return piece;
  }
  bool expired() const override { return false; }

 private:
  std::string_view rest_;
  std::size_t step_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto request = trovik::read_request(source);
  if (!request) return 0;
  if (request->body.size() > trovik::kMaxBodyBytes) __builtin_trap();
  static trovik::SharedInbox inbox;
  static auto channel = trovik::make_channel<trovik::PhoneAction>();
  const trovik::HttpResponse response =
      trovik::route_request(*request, "0123456789abcdef0123456789abcdef", inbox, channel.first);
  if (!response.body) __builtin_trap();
  while (channel.second.try_recv()) {
  }
  return 0;
}
