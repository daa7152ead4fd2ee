#pragma once
// Notes: the bar's note (its text is the herd's notice, shown until a
// deadline) and the last note addressed to phones.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/herd/herd.h"

namespace trovik {

inline constexpr double kNever = std::numeric_limits<double>::infinity();
inline constexpr double kNoteLife = 6.0;
inline constexpr double kPhoneNoteLife = 8.0;

// The last note addressed to phones.
struct PhoneNote {
  std::uint64_t id = 0;
  std::string text;
  double until = 0;
};

struct Notes {
  double until = kNever;  // when the bar's note goes
  std::optional<PhoneNote> phone;
};

// Shows the text on the bar until `until`, replacing any note still shown.
void show_note(Herd& herd, Notes& notes, std::string text, double until);
// Clears the bar's note in the first frame past its deadline.
void expire_note(Herd& herd, Notes& notes, double now);
// Sets the note for phones: the next id, the text, until now + 8 s.
void set_phone_note(Notes& notes, std::string text, double now);

// The label of the first agent with that pane id; empty when there is none.
[[nodiscard]] std::string pane_label(const Herd& herd, std::string_view pane);

}  // namespace trovik
