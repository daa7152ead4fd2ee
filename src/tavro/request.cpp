// One complete multiplexer call: connect, one request, the reply with its id.

#include "src/tavro/conn.h"

#include "core/base/text.h"
#include "src/base/dev_log.h"
#include "src/platform/env.h"

#include <fmt/format.h>

#include <cstdio>

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

// Successful polls would flood the log; their failures are still logged.
bool quiet_when_ok(std::string_view method) {
  return method == "ping" || method == "agent.list" || method == "agent.read" || method == "session.snapshot" ||
         method == "integration.list";
}

// The params as the log keeps them: a prompt's text only as its summary.
Json params_for_log(const Json& params) {
  Json copy = params;
  if (copy.is_object()) {
    if (auto it = copy.find("text"); it != copy.end() && it->is_string())
      *it = text_summary(it->get_ref<const std::string&>());
  }
  return copy;
}

// A time-out in seconds as the error text gives it: whole seconds as an
// integer, a finer one with its fraction.
std::string seconds_text(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000);
  return fmt::format("{}", static_cast<double>(timeout.count()) / 1000.0);
}

void trace(const std::string& line) {
  // One write per line, so that lines from several threads do not mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

TavroErrorKind kind_of(const IoError& error) {
  switch (error.kind) {
    case IoErrorKind::timed_out:
      return TavroErrorKind::timed_out;
    case IoErrorKind::invalid_data:
      return TavroErrorKind::bad_reply;
    case IoErrorKind::cancelled:
      return TavroErrorKind::stopped;
    default:
      return TavroErrorKind::down;
  }
}

TavroError io_failure(IoError error, Delivery delivery) {
  return {kind_of(error), std::move(error.text), {}, delivery};
}

// Waits for the reply with `id`; lines with other ids, lines that are not
// JSON and event lines are passed over.
TavroResult<Json> await_reply(TavroConn& conn, std::string_view method, const std::string& id) {
  const auto written = Clock::now();
  for (;;) {
    if (Clock::now() - written > conn.timeout) {
      return std::unexpected(TavroError{TavroErrorKind::timed_out,
                                        fmt::format("{}: no answer in {} s", method, seconds_text(conn.timeout)),
                                        {}, Delivery::maybe_sent});
    }
    auto reply = tavro_read_reply(conn);
    if (!reply) return std::unexpected(io_failure(std::move(reply.error()), Delivery::maybe_sent));
    if (!*reply) continue;
    const Json& value = **reply;
    const std::string* reply_id = json_string(value, "id");
    if (!reply_id || *reply_id != id) continue;
    if (const Json* error = json_member(value, "error")) {
      const std::string* code = json_string(*error, "code");
      const std::string* message = json_string(*error, "message");
      std::string code_text = code ? *code : std::string("error");
      const std::string message_text = message ? *message : std::string();
      if (debug_env()) trace(fmt::format("[tavro] {} -> error {}: {}\n", method, code_text, message_text));
      std::string text = fmt::format("{}: {}", code_text, message_text);
      return std::unexpected(
          TavroError{TavroErrorKind::refused, std::move(text), std::move(code_text), Delivery::maybe_sent});
    }
    const Json* result = json_member(value, "result");
    Json outcome = result ? *result : Json();
    if (debug_env())
      trace(fmt::format("[tavro] {} -> {}\n", method, std::string(first_chars(dump_json(outcome), 160))));
    return outcome;
  }
}

}  // namespace

bool debug_env() { return platform::process_env("TROVIK_DEBUG").has_value(); }

TavroResult<Json> tavro_request(const std::filesystem::path& socket_path, std::string_view method, const Json& params,
                                std::uint64_t timeout_secs, std::stop_token stop) {
  return tavro_request_within(socket_path, method, params,
                              std::chrono::milliseconds(std::chrono::seconds(timeout_secs)), std::move(stop));
}

TavroResult<Json> tavro_request_within(const std::filesystem::path& socket_path, std::string_view method,
                                       const Json& params, std::chrono::milliseconds timeout, std::stop_token stop) {
  auto pipe = connect_pipe(socket_path);
  if (!pipe) {
    return std::unexpected(TavroError{TavroErrorKind::down,
                                      fmt::format("{} ({})", pipe.error().text, socket_path.string()), {},
                                      Delivery::not_sent});
  }

  TavroConn conn(std::move(*pipe), timeout, std::move(stop));
  const auto started = Clock::now();
  std::optional<Json> logged_params;
  if (dev_log_active()) logged_params = params_for_log(params);

  TavroResult<Json> outcome;
  if (auto id = tavro_send_request(conn, method, params); !id) {
    // A line cut short never reaches tavro as a request.
    outcome = std::unexpected(io_failure(std::move(id.error()), Delivery::not_sent));
  } else {
    outcome = await_reply(conn, method, *id);
  }

  if (logged_params && !(outcome && quiet_when_ok(method))) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    Json fields = Json::object();
    fields["method"] = std::string(method);
    fields["params"] = std::move(*logged_params);
    fields["ms"] = static_cast<std::uint64_t>(ms);
    fields["error"] = outcome ? Json() : Json(outcome.error().text);
    dev_log("tavro_call", std::move(fields));
  }
  return outcome;
}

}  // namespace trovik
