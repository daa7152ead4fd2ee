#include "src/shade/remote.h"

#include "src/shade/app.h"

namespace trovik {

// FIXME: filled in with the remote inbox.
void rebuild_phone_theme(ShadeApp&) {}
void set_phone_server(ShadeApp&, UiHost&, bool, double) {}
std::optional<std::string> phone_address(const ShadeApp&) { return std::nullopt; }

}  // namespace trovik
