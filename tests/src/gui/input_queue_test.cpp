// The batches in which a frame takes its window's input: one change per key
// or button, one press, typed text kept apart from keys that type none, and
// no modifier changed after a press.

#include "src/gui/input_queue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace trovik {
namespace {

// Pushes scripted SDL event sequences into an InputQueue and checks how take_batch splits them.
// The small builders (key, down, up, repeat, text, button, press, release, motion) make
// zero-initialised events with only the type and the key, text or button fields filled. kCases
// pairs each sequence with the batch sizes expected, in order. The single test pushes every event
// of a case and drains the queue batch by batch. It then compares the sizes, checks that no batch
// is empty and that the event types come out in the pushed order, and checks that a drained queue
// hands back an empty batch.
SDL_Event key(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = code;
  // The keycode is looked up from the scancode in SDL's current keymap, so both key fields name
  // the same key.
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  // Repeats are key-downs with this flag set; the held-key case expects them to join the first
  // press's batch ({3, 1}) rather than start batches of their own.
  event.key.repeat = repeat ? 1 : 0;
  return event;
}
SDL_Event down(SDL_Scancode code) { return key(SDL_KEYDOWN, code); }
SDL_Event up(SDL_Scancode code) { return key(SDL_KEYUP, code); }
SDL_Event repeat(SDL_Scancode code) { return key(SDL_KEYDOWN, code, true); }
SDL_Event text(const char* typed) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // SDL_strlcpy cuts the string to the fixed text buffer and always ends it with a NUL; the
  // two-byte "é" fits easily.
  SDL_strlcpy(event.text.text, typed, sizeof(event.text.text));
  return event;
}
SDL_Event button(Uint32 type, Uint8 which = SDL_BUTTON_LEFT) {
  SDL_Event event{};
  event.type = type;
  event.button.button = which;
  return event;
}
SDL_Event press(Uint8 which = SDL_BUTTON_LEFT) { return button(SDL_MOUSEBUTTONDOWN, which); }
SDL_Event release(Uint8 which = SDL_BUTTON_LEFT) { return button(SDL_MOUSEBUTTONUP, which); }
SDL_Event motion() {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  return event;
}

constexpr SDL_Scancode kA = SDL_SCANCODE_A, kB = SDL_SCANCODE_B, kBack = SDL_SCANCODE_BACKSPACE,
                       kEsc = SDL_SCANCODE_ESCAPE, kShift = SDL_SCANCODE_LSHIFT, kLeft = SDL_SCANCODE_LEFT,
                       kCtrl = SDL_SCANCODE_LCTRL;

struct BatchCase {
  const char* what;
  std::vector<SDL_Event> events;
  std::vector<std::size_t> batches;  // the sizes, in order
};

// Worked trace for "two letters": down A with its text "a" make a batch of 2; up A joins down B
// and text "b" for 3; up B is left alone, giving {2, 3, 1}. In "Ctrl let go before its A", up Ctrl
// cannot join the A press, so it waits with up A: {1, 1, 2}. An empty sequence yields no batches
// at all.
const BatchCase kCases[] = {
    {"BackSpace tapped three times", {down(kBack), up(kBack), down(kBack), up(kBack), down(kBack), up(kBack)},
     {1, 1, 1, 1, 1, 1}},
    {"a key held: its repeats change nothing", {down(kBack), repeat(kBack), repeat(kBack), up(kBack)}, {3, 1}},
    {"two letters: a release goes with the next press and its text",
     {down(kA), text("a"), up(kA), down(kB), text("b"), up(kB)},
     {2, 3, 1}},
    {"a letter, then Esc", {down(kA), text("a"), up(kA), down(kEsc), up(kEsc)}, {2, 2, 1}},
    {"text with no key (an input method), then Esc", {text("é"), down(kEsc)}, {1, 1}},
    {"text with no key goes together", {text("é"), text("ü"), motion()}, {3}},
    {"BackSpace, then text with no key", {down(kBack), motion(), text("x")}, {2, 1}},
    {"two keys that type nothing", {down(kLeft), down(kBack)}, {1, 1}},
    {"Shift held for a capital", {down(kShift), down(kA), text("A"), up(kA), up(kShift)}, {1, 2, 2}},
    {"Ctrl let go before its A", {down(kCtrl), down(kA), up(kCtrl), up(kA)}, {1, 1, 2}},
    {"Shift let go before its Left", {down(kShift), down(kLeft), up(kShift), up(kLeft)}, {1, 1, 2}},
    {"Shift let go before its click", {down(kShift), press(), up(kShift), release()}, {1, 1, 2}},
    {"a modifier pressed after a release", {up(kA), down(kCtrl)}, {2}},
    {"a double click", {press(), release(), press(), release()}, {1, 1, 1, 1}},
    {"a letter, then a click", {down(kA), text("a"), up(kA), press(), motion(), release()}, {2, 3, 1}},
    {"two buttons", {press(SDL_BUTTON_LEFT), release(SDL_BUTTON_RIGHT), press(SDL_BUTTON_RIGHT)}, {2, 1}},
    {"moves and a wheel", {motion(), motion(), motion()}, {3}},
    {"nothing", {}, {}},
};

TEST(InputQueue, TakesBatchesInOrder) {
  for (const BatchCase& c : kCases) {
    SCOPED_TRACE(c.what);
    InputQueue queue;
    for (const SDL_Event& event : c.events) queue.push(event);
    std::vector<std::size_t> sizes;
    std::vector<Uint32> order;
    // Each take_batch must remove something, or this loop would never end; the assertion below
    // stops the case instead.
    while (!queue.empty()) {
      const std::vector<SDL_Event> batch = queue.take_batch();
      ASSERT_FALSE(batch.empty()) << "a batch always takes something";
      sizes.push_back(batch.size());
      for (const SDL_Event& event : batch) order.push_back(event.type);
    }
    EXPECT_EQ(sizes, c.batches);
    std::vector<Uint32> pushed;
    for (const SDL_Event& event : c.events) pushed.push_back(event.type);
    // Concatenating every batch must give back exactly the pushed sequence, so batching may split
    // the events but never drop or reorder them.
    EXPECT_EQ(order, pushed) << "nothing lost or reordered";
    // A drained queue answers with an empty vector rather than failing.
    EXPECT_TRUE(queue.take_batch().empty());
  }
}

}  // namespace
}  // namespace trovik
