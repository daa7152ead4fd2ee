#pragma once
// Tool inputs in transcript lines can be large (a file written whole, a long
// prompt). tool_call_summary reads only a few members, so the parsers build
// just those instead of the whole value.

#include <string_view>

#include "core/base/json.h"

namespace trovik {

// A raw, validated JSON value reduced to what tool_call_summary reads: a text
// stays a text, an object keeps only its detail members and "command", and
// anything else (which gives the tool name alone) becomes null. An empty view
// is null.
[[nodiscard]] Json summary_input(std::string_view raw);

}  // namespace trovik
