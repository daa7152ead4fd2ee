/*
 * Carries out one frame's menu picks, handling each set field in a fixed order, so a phone server
 * started here is already running when the phone section and phone link are looked up. It also
 * builds the clipboard debug report: the dev log is read whole and cut to its newest lines under
 * both a line cap and a byte cap. The result is then wrapped in a fenced block headed by the build
 * description.
 */
#include "src/shade/menu_action.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

#include "src/base/dev_log.h"
#include "src/shade/build_info.h"
#include "src/shade/look.h"
#include "src/shade/remote.h"
#include "src/shade/settings.h"

namespace trovik {

namespace {

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A log that cannot be opened yields an empty tail instead of a failure.
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void copy_debug_report(UiHost& host, ShadeApp& app, double now) {
  // Outside dev mode there is no log to report from.
  const std::optional<std::filesystem::path> path = dev_log_path();
  if (!path) return;
  host.copy_text(debug_report(build_description(), debug_report_tail(read_whole(*path))));
  note(app, "debug report copied: paste it where you got this build", now);
}

void show_phone(ShadeApp& app) {
  // The phone section opens only when there is something to show in it: a running phone server or
  // a relay pairing link.
  if (!phone_address(app) && !relay_pairing_link(app)) return;
  app.view.show_phone = true;
  app.view.expanded = true;
}

}  // namespace

std::string debug_report_tail(std::string_view log) {
  std::deque<std::string_view> lines;
  std::size_t bytes = 0;
  // Keeps a sliding window of the newest kReportLines lines while scanning, and counts one extra
  // byte for each line's break.
  const auto take = [&](std::string_view line) {
    lines.push_back(line);
    bytes += line.size() + 1;
    if (lines.size() > kReportLines) {
      bytes -= lines.front().size() + 1;
      lines.pop_front();
    }
  };
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    // A last line with no break is still taken. A log ending in "\n" adds no empty line, because
    // the loop stops once nothing is left.
    if (end == std::string_view::npos) {
      take(log);
      break;
    }
    std::string_view line = log.substr(0, end);
    // A CRLF line loses its carriage return, so the return is neither counted nor copied.
    if (line.ends_with('\r')) line.remove_suffix(1);
    take(line);
    log.remove_prefix(end + 1);
  }
  // Oldest lines are dropped for the byte cap, but never the last one left, so a single line
  // longer than kReportBytes is kept whole. Example: lines of 199, 299 and 99 bytes count
  // 200+300+100 = 600; under a cap of 500 the first is dropped, leaving 400.
  while (bytes > kReportBytes && lines.size() > 1) {
    bytes -= lines.front().size() + 1;
    lines.pop_front();
  }
  std::string tail;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string debug_report(std::string_view build, std::string_view tail) {
  std::string report = "debug report \u00b7 ";
  report += build;
  report += "\n```jsonl\n";
  report += tail;
  report += "\n```\n";
  return report;
}

void zoom_to(ShadeApp& app, UiHost& host, float zoom) {
  app.config.settings.zoom = zoom;
  host.set_zoom(gui_zoom_factor(zoom));
  app.config.save();
  // The bar sends the window size again next frame.
  app.view.window_w = 0;
  app.view.window_h = 0;
}

void copy_phone_link(ShadeApp& app, UiHost& host, const std::string& link, double now) {
  host.copy_text(link);
  note(app, "phone link copied", now);
}

void menu_action(ShadeApp& app, UiHost& host, const MenuAction& action, double now) {
  if (action.model_path) commit_model_path(app.config, *action.model_path);
  run_voice_op(app, action.voice, action.model);
  if (action.copy_debug_report) copy_debug_report(host, app, now);
  if (action.menu_system) {
    app.config.settings.menu = *action.menu_system;
    app.config.save();
  }
  if (action.show_new_agent) {
    app.view.show_new_agent = true;
    app.view.expanded = true;
  }
  if (action.phone) {
    if (*action.phone) {
      // A fresh token whenever the server starts anew, so that links shown
      // before stop working.
      if (!phone_address(app)) app.config.settings.token = new_token();
      set_phone_server(app, host, true, now);
    } else {
      set_phone_server(app, host, false, now);
    }
  }
  if (action.disconnect_relay) {
    set_link(app, host, std::nullopt, now);
    note(app, "relay disconnected; the phone page still works on your own network", now);
  }
  if (action.show_link_form) {
    // The Link form starts from the default relay address only while its field is empty, so an
    // address already typed is kept when the form opens again.
    if (app.view.relay_input.empty()) app.view.relay_input = kDefaultRelayAddress;
    app.view.show_phone = true;
    app.view.show_link_form = true;
    app.view.expanded = true;
  }
  // `action.phone == true` holds only when the option is set and true. show_phone runs after
  // set_phone_server, so it sees the server just started.
  if (action.show_phone || action.phone == true) show_phone(app);
  if (action.copy_phone_link) {
    // The relay pairing link comes first and the local phone address is the fallback. Nothing is
    // copied when neither is running.
    std::optional<std::string> link = relay_pairing_link(app);
    if (!link) link = phone_address(app);
    if (link) copy_phone_link(app, host, *link, now);
  }
  if (action.skin) {
    // A "wsz:" value names a classic skin file, and its four-character prefix is cut off before
    // loading. Any other value is taken as a built-in look name.
    if (action.skin->starts_with("wsz:")) {
      pick_wsz_skin(app, host, std::string_view(*action.skin).substr(4), now);
    } else {
      apply_look(app, host, *action.skin);
    }
  }
  if (action.zoom) zoom_to(app, host, *action.zoom);
  // Quit comes last, so every other pick made in the same frame is carried out first.
  if (action.quit) host.send(CloseWindow{});
}

}  // namespace trovik
