// Relay frames as the link thread reads them. The first byte picks the path:
// a raw frame from the relay; a phone command sealed with the pairing key, so
// that the command reading and the replay guard see every input; or an inbox
// text shrunk under a small limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "src/link/link_messages.h"
#include "src/link/seal.h"
#include "src/link/shrink.h"

namespace {

trovik::LinkKey fuzz_key() {
  trovik::LinkKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i + 1);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const trovik::LinkKey key = fuzz_key();
  static trovik::ReplayGuard guard;  // kept across inputs, as across frames
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  switch (data[0] % 3) {
    case 0:
      (void)trovik::read_relay_frame(key, guard, rest, kNow);
      break;
    case 1: {
      auto ct = trovik::seal_payload(key, {data + 1, size - 1});
      if (!ct) return 0;
      const std::string frame = trovik::dump_json(trovik::Json{{"ct", *ct}, {"t", "cmd"}});
      (void)trovik::read_relay_frame(key, guard, frame, kNow);
      break;
    }
    default:
      (void)trovik::shrink_state(rest, trovik::sealed_state_size(rest.size() / 2));
      break;
  }
  return 0;
}
