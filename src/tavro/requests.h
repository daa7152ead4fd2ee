#pragma once
// How the worker carries out the main thread's requests on agents: the
// answer path with its third check, prompts, focus, interrupts and closing.
// Each ends in success or an error text; the worker's cycle decides what the
// main thread sees.

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/tavro/context.h"
#include "src/tavro/messages.h"

namespace trovik {

using RequestOutcome = std::expected<void, std::string>;

// The "agent_status" that agent.list gives the pane; absent when the pane or
// its status is not listed; the call's error text when it fails.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> listed_agent_status(
    const std::filesystem::path& socket_path, std::string_view pane, std::chrono::milliseconds timeout);

[[nodiscard]] RequestOutcome send_keys_request(const TavroContext& ctx, const TavroRequest::SendKeys& request);
[[nodiscard]] RequestOutcome prompt_request(const TavroContext& ctx, const TavroRequest::Prompt& request);
[[nodiscard]] RequestOutcome focus_request(const TavroContext& ctx, const TavroRequest::Focus& request,
                                           std::stop_token stop);
[[nodiscard]] RequestOutcome interrupt_request(const TavroContext& ctx, const TavroRequest::Interrupt& request);
[[nodiscard]] RequestOutcome close_pane_request(const TavroContext& ctx, const TavroRequest::ClosePane& request);

// The notice for a request the user asked for that was dropped because the
// connection went down; none for screen reads, which the user never sees.
[[nodiscard]] std::optional<std::string> lost_request_notice(const TavroRequest& request);

}  // namespace trovik
