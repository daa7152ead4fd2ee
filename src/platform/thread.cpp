/*
 * Runs a std::function on a pthread created with a chosen stack size. The heap-held body is handed
 * over to the thread, while the pthread handle and a joined flag stay in State.
 */
#include "src/platform/thread.h"

#include <pthread.h>

namespace trovik::platform {

struct SizedThread::State {
  pthread_t thread{};
  bool joined = false;
};

namespace {

void* run_body(void* arg) {
  // Taking ownership here deletes the body on the new thread once it returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

std::unique_ptr<SizedThread> SizedThread::start(std::size_t stack_bytes, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return nullptr;
  ::pthread_attr_setstacksize(&attr, stack_bytes);
  std::unique_ptr<SizedThread> thread(new SizedThread());
  thread->state_ = std::make_unique<State>();
  const int rc = ::pthread_create(&thread->state_->thread, &attr, run_body, owned.get());
  ::pthread_attr_destroy(&attr);
  // On failure `owned` still holds the body and frees it.
  if (rc != 0) return nullptr;
  (void)owned.release();  // the thread owns its body now
  return thread;
}

SizedThread::~SizedThread() { join(); }

void SizedThread::join() {
  if (!state_ || state_->joined) return;
  ::pthread_join(state_->thread, nullptr);
  state_->joined = true;
}

}  // namespace trovik::platform
