// libFuzzer target for the speech-model check that runs before whisper.cpp
// sees a file: each input is read as a whole model file. Whatever the bytes,
// the check answers (never crashes, never allocates by what the file claims).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/voice/model_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)trovik::check_model_bytes(std::string_view{reinterpret_cast<const char*>(data), size});
  return 0;
}
