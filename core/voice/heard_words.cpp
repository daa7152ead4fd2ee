/*
 * Splits text into words, each a run of letters and digits judged by ICU character properties,
 * compares ASCII case-insensitively, and rewrites misheard word sequences. next_word_span is the
 * one tokenizer: heard_words lower-cases each span it yields, and fix_heard_words matches
 * kWordFixes rows against consecutive spans while copying everything else from the input byte for
 * byte.
 */
#include "core/voice/heard_words.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <span>

#include "core/base/utf8.h"

namespace trovik {

bool is_alphanumeric(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Categories Nd, Nl and No all count, so digits of any script are word characters, not only 0-9.
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equal_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

std::optional<WordSpan> next_word_span(std::string_view text, std::size_t from) {
  // Bytes that do not decode as UTF-8 end a word, as does any character that is not alphanumeric.
  const auto in_word = [](const Utf8At& c) { return c.valid && is_alphanumeric(c.cp); };
  std::optional<WordSpan> span;
  for (const Utf8At c : Utf8Chars(text, from)) {
    // The span opens at the first word character and grows by each character's byte length; the
    // first non-word character after it stops the scan, so "ab, cd" from 0 gives [0,2).
    if (!span && in_word(c)) span = WordSpan{c.pos, c.pos};
    if (!span) continue;
    if (!in_word(c)) break;
    span->end = c.pos + c.len;
  }
  return span;
}

std::vector<std::string> heard_words(std::string_view text) {
  std::vector<std::string> words;
  // Each search resumes at the previous span's end, which is a non-word character or the end of
  // the text, so no word is split or found twice.
  for (auto span = next_word_span(text, 0); span; span = next_word_span(text, span->end)) {
    words.push_back(to_lower(text.substr(span->begin, span->end - span->begin)));
  }
  return words;
}

namespace {

// One row of kWordFixes: consecutive words, compared ignoring ASCII case, and the text that
// replaces all of them.
struct WordFix {
  std::span<const std::string_view> words;
  std::string_view replacement;
};

constexpr std::array<std::string_view, 2> kThrowVik{"throw", "vik"};
constexpr std::array<std::string_view, 2> kThreeVik{"three", "vik"};
constexpr std::array<std::string_view, 2> kDigitVik{"3", "vik"};
constexpr std::array<std::string_view, 2> kTroVik{"tro", "vik"};
constexpr std::array<std::string_view, 2> kTrowVik{"trow", "vik"};
constexpr std::array<std::string_view, 3> kTRVik{"t", "r", "vik"};
constexpr std::array<std::string_view, 4> kTROVik{"t", "r", "o", "vik"};
constexpr std::array<std::string_view, 6> kSpelled{"t", "r", "o", "v", "i", "k"};
constexpr std::array<std::string_view, 5> kSpelledShort{"t", "r", "o", "v", "i"};
constexpr std::array<std::string_view, 1> kTrovick{"trovick"};
constexpr std::array<std::string_view, 1> kTrovik{"trovik"};
constexpr std::array<std::string_view, 2> kMoonShine{"moon", "shine"};
constexpr std::array<std::string_view, 2> kTavRo{"tav", "ro"};
constexpr std::array<std::string_view, 2> kTaVro{"ta", "vro"};
constexpr std::array<std::string_view, 1> kTavra{"tavra"};
constexpr std::array<std::string_view, 1> kClawed{"clawed"};

// Several rows share a leading part, e.g. the spelled-out letters with and without the last one;
// the matching loop prefers the longer row.
const std::array<WordFix, 16> kWordFixes{{
    {kThrowVik, "TROVIK"},   {kThreeVik, "TROVIK"},     {kDigitVik, "TROVIK"}, {kTroVik, "TROVIK"},
    {kTrowVik, "TROVIK"},    {kTRVik, "TROVIK"},        {kTROVik, "TROVIK"},   {kSpelled, "TROVIK"},
    {kSpelledShort, "TROVIK"}, {kTrovick, "TROVIK"},    {kTrovik, "TROVIK"},   {kMoonShine, "Moonshine"},
    {kTavRo, "Tavro"},       {kTaVro, "Tavro"},         {kTavra, "Tavro"},     {kClawed, "Claude"},
}};

}  // namespace

std::string fix_heard_words(std::string_view text) {
  std::vector<WordSpan> spans;
  for (auto span = next_word_span(text, 0); span; span = next_word_span(text, span->end)) spans.push_back(*span);

  std::string out;
  std::size_t copied = 0;  // bytes of `text` already in `out`
  std::size_t i = 0;
  while (i < spans.size()) {
    const WordFix* best = nullptr;
    for (const WordFix& fix : kWordFixes) {
      // A row longer than the words left cannot match.
      if (fix.words.size() > spans.size() - i) continue;
      bool match = true;
      for (std::size_t k = 0; k < fix.words.size() && match; ++k) {
        const WordSpan& s = spans[i + k];
        match = equal_ignoring_ascii_case(text.substr(s.begin, s.end - s.begin), fix.words[k]);
      }
      // The longest row wins; of equally long rows the later one.
      if (match && (!best || fix.words.size() >= best->words.size())) best = &fix;
    }
    if (!best) {
      ++i;
      continue;
    }
    // Copies the untouched text since the last replacement, then the replacement; the matched
    // words and the separators between them are dropped. E.g. words at [0,3) [4,7) [8,11) with a
    // two-word row matching from the second: out gets bytes 0..4, the replacement, and copied
    // becomes 11.
    out.append(text.substr(copied, spans[i].begin - copied));
    out.append(best->replacement);
    copied = spans[i + best->words.size() - 1].end;
    i += best->words.size();
  }
  // Whatever follows the last replaced word, or the whole text when nothing matched, is copied
  // unchanged.
  out.append(text.substr(copied));
  return out;
}

}  // namespace trovik
