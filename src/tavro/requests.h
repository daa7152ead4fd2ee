#pragma once
// How the worker carries out the main thread's requests on agents: the
// answer path with its third check, prompts, focus, interrupts and closing.
// Each ends in success or an error; the worker's cycle decides what the main
// thread sees. An error's delivery tells whether the request's own effect may
// have reached tavro: a failed check before it never does.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/herd/herd.h"
#include "src/tavro/context.h"
#include "src/tavro/error.h"
#include "src/tavro/messages.h"

namespace trovik {

using RequestOutcome = std::expected<void, TavroError>;

// The status that agent.list gives the pane; unknown when the pane or its
// status is not listed; the call's error when it fails.
[[nodiscard]] TavroResult<AgentStatus> listed_agent_status(const TavroContext& ctx, std::string_view pane);

[[nodiscard]] RequestOutcome send_keys_request(const TavroContext& ctx, const TavroRequest::SendKeys& request);
[[nodiscard]] RequestOutcome prompt_request(const TavroContext& ctx, const TavroRequest::Prompt& request);
[[nodiscard]] RequestOutcome focus_request(const TavroContext& ctx, const TavroRequest::Focus& request);
[[nodiscard]] RequestOutcome interrupt_request(const TavroContext& ctx, const TavroRequest::Interrupt& request);
[[nodiscard]] RequestOutcome close_pane_request(const TavroContext& ctx, const TavroRequest::ClosePane& request);

// The one notice for the requests of a batch that the connection's loss cut
// short: `unfinished` starts with the request whose call failed (`first`
// tells whether it may have reached tavro) and holds the ones after it, which
// were never tried. Screen reads are not named, as the user never sees them;
// none when nothing is left to name.
[[nodiscard]] std::optional<std::string> lost_requests_notice(std::span<const TavroRequest> unfinished,
                                                              Delivery first);

}  // namespace trovik
