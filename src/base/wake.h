#pragma once
// The repaint callback that worker threads call after each message they send
// to the main thread. The window shell supplies the real one; tests supply
// their own. It must be safe to call from any thread at any time.

#include <functional>

namespace trovik {

using WakeUi = std::function<void()>;

}  // namespace trovik
