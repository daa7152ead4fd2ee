/*
 * Checks on text from phones and the relay. Folder control characters are found on decoded code
 * points, and lengths are counted in characters, not bytes.
 */
#include "src/remote/validate.h"

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/remote/agent_kinds.h"

namespace trovik {

namespace {

// C0 controls, DEL, and the C1 range 128–159.
bool is_control(char32_t cp) { return cp < 32 || (cp >= 127 && cp <= 159); }

// Invalid UTF-8 sequences are passed over, not treated as control characters.
bool has_control(std::string_view text) {
  for (const Utf8At c : Utf8Chars(text)) {
    if (c.valid && is_control(c.cp)) return true;
  }
  return false;
}

}  // namespace

bool is_hex16(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool valid_new_agent(std::string_view kind, std::string_view folder, std::string_view prompt) {
  // The folder is trimmed only for the blank test; its length and control checks use the untrimmed
  // text. The prompt may be empty.
  return is_agent_kind(kind) && !trim(folder).empty() && char_count(folder) <= kMaxFolderChars &&
         !has_control(folder) && char_count(prompt) <= kMaxPromptChars;
}

}  // namespace trovik
