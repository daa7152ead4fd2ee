#include "src/gui/drawn_frame.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace trovik {

namespace {

std::uint64_t g_texture_generation = 0;  // main thread only, as textures are

// Appends the bytes of plain values. Structures are written field by field so
// that padding never takes part in a comparison.
class Description {
 public:
  explicit Description(std::vector<std::byte>& out) : out_(out) { out_.clear(); }

  template <typename T>
    requires std::is_trivially_copyable_v<T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void bytes(const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* first = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), first, first + size);
  }
  void vec2(const ImVec2& v) {
    value(v.x);
    value(v.y);
  }
  void vec4(const ImVec4& v) {
    value(v.x);
    value(v.y);
    value(v.z);
    value(v.w);
  }

 private:
  std::vector<std::byte>& out_;
};

// ImDrawVert is three packed fields (position, uv, colour) with no padding, so
// a vertex buffer is compared as it lies in memory.
static_assert(sizeof(ImDrawVert) == sizeof(ImVec2) * 2 + sizeof(ImU32));

}  // namespace

void textures_changed() { ++g_texture_generation; }

std::uint64_t texture_generation() { return g_texture_generation; }

bool DrawnFrame::repeats(const ImDrawData& draw_data, const ImVec4& clear) {
  Description d(next_);
  d.value(texture_generation());
  d.vec4(clear);
  d.vec2(draw_data.DisplayPos);
  d.vec2(draw_data.DisplaySize);
  d.vec2(draw_data.FramebufferScale);
  d.value(draw_data.CmdListsCount);
  for (int i = 0; i < draw_data.CmdListsCount; ++i) {
    const ImDrawList& list = *draw_data.CmdLists[i];
    d.value(list.VtxBuffer.Size);
    d.bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    d.value(list.IdxBuffer.Size);
    d.bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    d.value(list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      d.vec4(cmd.ClipRect);
      d.value(cmd.TextureId);
      d.value(cmd.VtxOffset);
      d.value(cmd.IdxOffset);
      d.value(cmd.ElemCount);
      d.value(cmd.UserCallback);
      d.value(cmd.UserCallbackData);
    }
  }
  return shown_valid_ && next_.size() == shown_.size() &&
         std::memcmp(next_.data(), shown_.data(), next_.size()) == 0;
}

void DrawnFrame::remember() {
  std::swap(shown_, next_);
  shown_valid_ = true;
}

}  // namespace trovik
