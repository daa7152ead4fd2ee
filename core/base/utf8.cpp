/*
 * Decodes and encodes UTF-8 by the standard's well-formedness rules. decode_utf8 is the one
 * decoder: the backward decoder, Utf8Chars and both checks rest on it, so only here is it decided
 * how an ill-formed run is cut into U+FFFD units.
 */
#include "core/base/utf8.h"

namespace trovik {

Utf8Char decode_utf8(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t cp;
  // Narrowed second-byte bounds reject overlong forms after E0 and F0, and code points above
  // U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // len i covers the lead byte and the continuation bytes accepted so far: a three-byte lead
    // with one good continuation at the text's end gives len 2.
    if (pos + i >= s.size()) return {0xFFFD, i, false};
    const unsigned char b = byte(pos + i);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0xFFFD, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

Utf8Char decode_utf8_before(std::string_view s, std::size_t end, std::size_t floor) {
  // Steps back over at most three continuation bytes and never below floor, then decodes forward;
  // if that character does not end exactly at end, the last byte alone is reported as invalid.
  std::size_t start = end - 1;
  while (start > floor && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const Utf8Char c = decode_utf8(s, start);
  if (start + c.len != end) return {0xFFFD, 1, false};
  return c;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view s) {
  for (const Utf8At c : Utf8Chars(s)) {
    if (!c.valid) return false;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  // Valid input is copied as it is; otherwise each ill-formed run becomes the three-byte encoding
  // of U+FFFD.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const Utf8At c : Utf8Chars(bytes)) {
    if (c.valid)
      out.append(bytes.substr(c.pos, c.len));
    else
      append_utf8(out, 0xFFFD);
  }
  return out;
}

}  // namespace trovik
