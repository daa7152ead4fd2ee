/*
 * Runs the application's side of the phone server. Switching the server saves the choice and keeps
 * the QR code in step with whichever of the phone server and relay link is running. A newly
 * started server is given the current inbox at once. Each frame, the actions phones queued are
 * drained and carried out together. The phone page's theme comes from the palette and, while a
 * classic skin is worn, its title bar image.
 */
#include "src/shade/phone_step.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/base/dev_log.h"
#include "src/remote/net.h"
#include "src/remote/phone_theme.h"
#include "src/shade/action_record.h"
#include "src/shade/app.h"
#include "src/shade/inbox_publish.h"
#include "src/shade/relay_link.h"
#include "src/shade/remote.h"
#include "src/shade/remote_actions.h"

namespace trovik {

void rebuild_phone_theme(ShadeApp& app) {
  // Without a classic skin, the theme is made from the palette alone.
  const RgbaImage* titlebar = app.look.skin ? &app.look.skin->images.titlebar : nullptr;
  app.remote.phone_theme = phone_theme(app.look.palette, titlebar).to_json();
}

std::optional<std::string> phone_address(const ShadeApp& app) {
  if (!app.remote.phone) return std::nullopt;
  return app.remote.phone->url();
}

void set_phone_server(ShadeApp& app, UiHost& host, bool on, double now) {
  ShadeSettings& settings = app.config.settings;
  if (!on) {
    app.remote.phone.reset();
    // The QR follows what runs: a relay link keeps its own.
    if (!relay_pairing_link(app)) app.remote.qr.reset();
    app.view.show_phone = false;
    settings.phone = false;
    app.config.save();
    return;
  }
  // Turning on a server that already runs does nothing, so its address and token stay the same.
  if (app.remote.phone) return;
  // A --phone-bind option replaces the default bind, which is the reachable address with
  // kPhonePort.
  const std::string bind = app.config.options.phone_bind.value_or(fmt::format("{}:{}", net::reachable_address(), kPhonePort));
  auto server = PhoneServer::start(bind, settings.token, net::reachable_address());
  if (!server) {
    note(app, fmt::format("phone server could not start on {}: {}", bind, server.error()), now);
    return;
  }
  std::printf("phone: serving on %s \u2192 %s\n", server->bound().c_str(), server->url().c_str());
  std::fflush(stdout);
  // While a relay link runs, its pairing QR stays; the local address becomes the QR only when no
  // relay link runs.
  if (!relay_pairing_link(app)) show_qr(app, host, server->url());
  app.remote.phone = std::move(*server);
  settings.phone = true;
  app.config.save();
  // A new server serves the inbox as it is now, not "{}" until it next changes.
  app.remote.inbox_sent = InboxSent{};
  publish_inbox(app, now);
}

void share_inbox_text(ShadeApp& app, const std::string& text) {
  if (app.remote.phone) app.remote.phone->inbox().set(text);
}

void apply_phone_actions(ShadeApp& app, double now) {
  if (!app.remote.phone) return;
  std::vector<PhoneAction> actions;
  // Everything queued is taken before any action runs, so the actions are carried out as one batch
  // in arrival order.
  while (auto got = app.remote.phone->actions().try_recv()) {
    dev_log("phone", action_record(*got));
    actions.push_back(std::move(*got));
  }
  carry_out_actions(app, actions, now);
}

}  // namespace trovik
