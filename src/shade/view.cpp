#include "src/shade/view.h"

#include "core/herd/herd_ops.h"

namespace trovik {

void drop_stale_drafts(View& view, const Herd& herd) {
  std::erase_if(view.drafts, [&](const auto& entry) { return find_agent(herd, entry.first) == nullptr; });
}

}  // namespace trovik
