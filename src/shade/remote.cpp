#include "src/shade/remote.h"

#include "src/shade/app.h"

namespace trovik {

// FIXME: filled in with the remote inbox.
void rebuild_phone_theme(ShadeApp&) {}
void set_phone_server(ShadeApp&, UiHost&, bool, double) {}
void set_link(ShadeApp&, UiHost&, const std::optional<std::string>&, double) {}
std::optional<std::string> phone_address(const ShadeApp&) { return std::nullopt; }
std::optional<std::string> relay_pairing_link(const ShadeApp&) { return std::nullopt; }

}  // namespace trovik
