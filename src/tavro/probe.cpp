#include "src/tavro/probe.h"

#include "src/tavro/conn.h"

namespace trovik {

TavroProbe probe_failure(const platform::IoError& error) {
  switch (error.kind) {
    case IoErrorKind::not_found:
    case IoErrorKind::connection_refused:
      return {ProbeOutcome::not_running, {}};
    default:
      // Says what is wrong: the path's length, whose socket it is, the system's error.
      return {ProbeOutcome::unusable, "cannot reach tavro: " + error.text};
  }
}

TavroProbe probe_tavro_socket(const std::filesystem::path& socket_path) {
  auto pipe = connect_pipe(socket_path);
  if (!pipe) return probe_failure(pipe.error());
  return {ProbeOutcome::running, {}};
}

}  // namespace trovik
