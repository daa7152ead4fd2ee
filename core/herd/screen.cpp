/*
 * Reads an agent's screen lines to find what it is asking. find_choices scans up from the bottom
 * for the nearest numbered-choice block; screen_question pairs that block with an ask fingerprint,
 * and question_text pairs it with a readable question. Lines are trimmed at their ends before
 * these scans, so trailing spaces never change the choices or the hash. The ask feeds each cleaned
 * line of the question block, joined by newlines, through FNV-1a 64 and writes the result as 16
 * hex digits, so the same block read twice gives the same ask. Display cleanup and the answer-key
 * check sit alongside.
 */
#include "core/herd/screen.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace trovik {

namespace {

// Characters that frame an option or a prompt: cursors, arrows, box bars.
bool is_marker(char32_t cp) {
  switch (cp) {
    case U'>': case U'\u203A': case U'\u2192': case U'\u2502': case U'\u2503': case U'\u2551':
    case U'\u25B6': case U'\u25B8': case U'\u25C9': case U'\u25CF': case U'\u276F': case U'\u258C':
      return true;
    default:
      return false;
  }
}

// The left edge of a boxed line.
bool is_bar(char32_t cp) { return cp == U'\u2502' || cp == U'\u2503' || cp == U'\u2551'; }

// Rules and box corners: no content of their own.
bool is_border(char32_t cp) {
  switch (cp) {
    case U' ': case U'+': case U'-': case U'\u2500': case U'\u2501': case U'\u250C': case U'\u2510':
    case U'\u2514': case U'\u2518': case U'\u254C': case U'\u2550': case U'\u256D': case U'\u256E':
    case U'\u256F': case U'\u2570':
      return true;
    default:
      return false;
  }
}

// A line beginning with one of these belongs to an earlier block of output.
bool is_block_stop(char32_t cp) {
  return cp == U'\u23FA' || cp == U'\u250C' || cp == U'\u256D' || cp == U'\u25CF';
}

constexpr char32_t kPromptMark = U'\u276F';

// The first character of a text, when it is a valid one.
std::optional<char32_t> first_char(std::string_view s) {
  // An empty text or an invalid first byte gives none, and none never equals kPromptMark in
  // general_question's comparisons.
  if (s.empty()) return std::nullopt;
  const Utf8Char c = decode_utf8(s, 0);
  if (!c.valid) return std::nullopt;
  return c.cp;
}

bool trimmed_ends_with_question(std::string_view line) { return trim(line).ends_with('?'); }

std::string clean_line(std::string_view line) { return collapse_white_space(trim_markers(line)); }

std::vector<std::string_view> without_trailing_space(const std::vector<std::string>& lines) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back(trim_end(line));
  return out;
}

// Works in two passes from the bottom. The first finds the last line that parses as a choice. The
// second walks up from it and collects choice lines, skipping other lines such as wrapped labels,
// until choice 1, a blank line or a line ending in "?". For "Proceed?", "1. Yes", "2. No" it
// collects 2, then 1, and reverses them to [1, 2].
std::vector<ChoiceLine> find_choices(std::span<const std::string_view> lines) {
  std::size_t last = lines.size();
  std::optional<ParsedChoice> parsed;
  while (last > 0 && !parsed) parsed = parse_choice_line(lines[--last]);
  if (!parsed) return {};

  std::vector<ChoiceLine> found;
  for (std::size_t i = last + 1; i-- > 0;) {
    if (i != last) parsed = parse_choice_line(lines[i]);
    if (parsed) {
      const bool first = parsed->number == 1;
      found.push_back({i, parsed->number, std::move(parsed->label)});
      // Choice 1 closes the block, so an earlier menu higher up is never merged into this one.
      if (first) break;
      continue;
    }
    if (trim(lines[i]).empty() || lines[i].ends_with('?')) break;
  }
  std::reverse(found.begin(), found.end());
  // The numbers must run 1, 2, 3 from the top. A block of [2, 3] with no 1 above it rejects every
  // choice.
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k].number != k + 1) return {};
  }
  return found;
}

// Fixed width, most significant digit first: 0x1f gives "000000000000001f".
std::string hex16(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; v >>= 4) out[i] = kDigits[v & 0xF];
  return out;
}

// The FNV-1a 64 offset basis and prime named in the header.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// XOR then multiply for each byte. The unsigned cast keeps bytes at or above 0x80 from
// sign-extending. Passing `h` in lets ask_of hash many pieces as one stream.
std::uint64_t fnv_step(std::uint64_t h, std::string_view bytes) {
  for (const char ch : bytes) {
    h ^= static_cast<unsigned char>(ch);
    h *= kFnvPrime;
  }
  return h;
}

// The fingerprint of the question block: the question line with what it is
// collected above it, down to the end of the screen.
std::string ask_of(std::span<const std::string_view> lines, const std::vector<ChoiceLine>& choices) {
  // The question line q is the nearest line above the first choice that ends in "?", else the
  // first choice itself. Without choices it is the last such line on screen, else n, so only lines
  // above the end are gathered.
  const std::size_t n = lines.size();
  std::size_t q = n;
  if (!choices.empty()) {
    const std::size_t f = choices.front().index;
    q = f;
    for (std::size_t i = f; i-- > 0;) {
      if (trimmed_ends_with_question(lines[i])) {
        q = i;
        break;
      }
    }
  } else {
    for (std::size_t i = n; i-- > 0;) {
      if (trimmed_ends_with_question(lines[i])) {
        q = i;
        break;
      }
    }
  }

  constexpr std::size_t kLookAbove = 40;
  std::vector<std::string_view> above;
  bool below_empty = false;
  // `looked` counts blank lines too, so at most 40 lines are examined above q.
  for (std::size_t i = q, looked = 0; i-- > 0 && looked < kLookAbove; ++looked) {
    const std::string_view t = trim(lines[i]);
    // One blank line inside the block is passed over; two in a row end it.
    if (t.empty()) {
      if (below_empty) break;
      below_empty = true;
      continue;
    }
    below_empty = false;
    if (const auto c = first_char(t); c && is_block_stop(*c)) break;
    above.push_back(lines[i]);
  }

  std::uint64_t h = kFnvOffset;
  bool any = false;
  auto add = [&](std::string_view line) {
    const std::string cleaned = clean_line(line);
    if (cleaned.empty()) return;
    // The separator goes only between pieces, so "ab","c" and "a","bc" hash differently.
    if (any) h = fnv_step(h, "\n");
    h = fnv_step(h, cleaned);
    any = true;
  };
  for (auto it = above.rbegin(); it != above.rend(); ++it) add(*it);
  for (std::size_t i = q; i < n; ++i) add(lines[i]);
  // Empty when every line cleaned to nothing, which also happens on an empty screen.
  return any ? hex16(h) : std::string{};
}

// The words of up to six boxed lines right above the options.
std::optional<std::string> boxed_question(std::span<const std::string_view> lines, std::size_t f) {
  std::vector<std::string> entries;
  for (std::size_t i = f; i-- > 0 && entries.size() < 6;) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) {
      if (entries.empty()) continue;
      break;
    }
    const auto c = first_char(t);
    if (!c || !is_bar(*c)) break;
    const std::string_view inner = trim_markers(lines[i]);
    if (inner.empty()) {
      if (entries.empty()) continue;
      break;
    }
    entries.push_back(collapse_white_space(inner));
  }
  std::string text;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!text.empty()) text += ' ';
    text += *it;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Looks any distance up for a line that ends in "?" once markers are stripped; its inner spacing
// is kept as it is.
std::optional<std::string> question_above(std::span<const std::string_view> lines, std::size_t f) {
  for (std::size_t i = f; i-- > 0;) {
    const std::string_view t = trim_markers(lines[i]);
    if (has_content(t) && t.ends_with('?')) return std::string(t);
  }
  return std::nullopt;
}

// Only the nearest line with content counts. If it does not end in ":", nothing further up is
// tried.
std::optional<std::string> lead_in_above(std::span<const std::string_view> lines, std::size_t f) {
  for (std::size_t i = f; i-- > 0;) {
    const std::string_view t = trim_markers(lines[i]);
    if (!has_content(t)) continue;
    if (t.ends_with(':')) return collapse_white_space(t);
    return std::nullopt;
  }
  return std::nullopt;
}

// What the whole screen asks: its last question, else its last prompt line,
// else its last line with text.
std::optional<std::string> general_question(std::span<const std::string_view> lines) {
  // Three passes over the whole screen, each from the bottom, in the order the header comment
  // gives.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string_view t = trim(lines[i]);
    if (t.ends_with('?')) return std::string(t);
  }
  for (std::size_t i = lines.size(); i-- > 0;) {
    std::string_view t = trim(lines[i]);
    if (first_char(t) != kPromptMark) continue;
    while (first_char(t) == kPromptMark) t.remove_prefix(decode_utf8(t, 0).len);
    return std::string(trim(t));
  }
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string_view t = trim(lines[i]);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) { return fnv_step(kFnvOffset, bytes); }

// Splits on newlines, keeps blank lines between text, and drops the blank tail. "a\nb\n\n" with n
// = 1 gives ["b"]. An empty text gives no lines.
std::vector<std::string> screen_lines(std::string_view text, std::size_t n) {
  std::vector<std::string_view> lines;
  std::size_t last_with_text = 0;  // one past the last line that has text
  for (std::size_t pos = 0;;) {
    const std::size_t nl = text.find('\n', pos);
    // A length of npos takes the rest of the text.
    const std::string_view line = trim_end(text.substr(pos, nl == std::string_view::npos ? nl : nl - pos));
    lines.push_back(line);
    if (!line.empty()) last_with_text = lines.size();
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  const std::size_t first = last_with_text > n ? last_with_text - n : 0;
  return {lines.begin() + static_cast<std::ptrdiff_t>(first),
          lines.begin() + static_cast<std::ptrdiff_t>(last_with_text)};
}

// Both scans stop at an invalid byte, so such bytes stay in the result. A line made only of
// markers and space gives an empty view.
std::string_view trim_markers(std::string_view line) {
  std::size_t begin = line.size();
  for (const Utf8At c : Utf8Chars(line)) {
    if (!c.valid || !(is_white_space(c.cp) || is_marker(c.cp))) {
      begin = c.pos;
      break;
    }
  }
  std::size_t end = line.size();
  while (end > begin) {
    const Utf8Char c = decode_utf8_before(line, end, begin);
    if (!c.valid || !(is_white_space(c.cp) || is_marker(c.cp))) break;
    end -= c.len;
  }
  return line.substr(begin, end - begin);
}

std::optional<ParsedChoice> parse_choice_line(std::string_view line) {
  const std::string_view t = trim_markers(line);
  // One digit only: "10. Foo" fails because its second character is '0'.
  if (t.size() < 3 || t[0] < '0' || t[0] > '9') return std::nullopt;
  if (t[1] != '.' && t[1] != ')') return std::nullopt;
  if (t[2] != ' ') return std::nullopt;
  std::string label = collapse_white_space(t.substr(2));
  // A short parenthesised tail is a key hint such as "(esc)" or "(y)".
  if (const std::size_t open = label.rfind(" ("); open != std::string::npos) {
    const std::size_t tail = label.size() - (open + 2);
    if (tail >= 1 && tail <= 6 && label.back() == ')') label.resize(open);
  }
  // A label that was only a key hint is no choice.
  if (label.empty()) return std::nullopt;
  return ParsedChoice{static_cast<std::uint64_t>(t[0] - '0'), std::move(label)};
}

// Takes the lines as given, without the end trim that screen_question applies.
std::vector<ChoiceLine> choices_from_screen(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return find_choices(views);
}

ScreenQuestion screen_question(const std::vector<std::string>& lines) {
  const std::vector<std::string_view> trimmed = without_trailing_space(lines);
  std::vector<ChoiceLine> found = find_choices(trimmed);
  ScreenQuestion out;
  out.ask = ask_of(trimmed, found);
  out.choices.reserve(found.size());
  // The choice's key is its number written as a digit string.
  for (ChoiceLine& c : found) out.choices.push_back({std::to_string(c.number), std::move(c.label)});
  return out;
}

ScreenQuestion agent_screen_question(const Agent& agent) { return screen_question(agent.screen); }

// Falls back in turn: boxed text, a "?" line, a lead-in, then the whole screen. A screen without a
// valid choice block goes straight to general_question.
std::optional<std::string> question_text(const Agent& agent) {
  const std::vector<std::string_view> lines = without_trailing_space(agent.screen);
  const std::vector<ChoiceLine> found = find_choices(lines);
  if (!found.empty()) {
    const std::size_t f = found.front().index;
    if (auto text = boxed_question(lines, f)) return text;
    if (auto text = question_above(lines, f)) return text;
    if (auto text = lead_in_above(lines, f)) return text;
  }
  return general_question(lines);
}

// An invalid byte counts as content. An empty text has none.
bool has_content(std::string_view text) {
  for (const Utf8At c : Utf8Chars(text)) {
    if (!c.valid || !is_border(c.cp)) return true;
  }
  return false;
}

// Removes C0 controls except tab and newline, and removes DEL and C1. Invalid bytes are copied as
// they are. "\x1b[31mred" becomes "[31mred".
std::string clean_display_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Utf8At c : Utf8Chars(text)) {
    const bool control = c.valid && ((c.cp <= 0x08) || (c.cp >= 0x0B && c.cp <= 0x1F) ||
                                     (c.cp >= 0x7F && c.cp <= 0x9F));
    if (!control) out.append(text.substr(c.pos, c.len));
  }
  return out;
}

// Exact, case-sensitive match: "0", "10" and "Enter" are refused.
bool is_answer_key(std::string_view key) {
  static constexpr std::array<std::string_view, 13> kAnswerKeys = {"1", "2", "3",  "4",    "5",   "6",    "7",
                                                                   "8", "9", "up", "down", "esc", "enter"};
  return std::find(kAnswerKeys.begin(), kAnswerKeys.end(), key) != kAnswerKeys.end();
}

}  // namespace trovik
