#include "message.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 for none.
size_t sequence(const std::string &text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  const unsigned char d = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
    return 0;
  return n;
}

void escape(std::string &out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

}  // namespace

std::string printable(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x80) {
      escape(out, c);  // the other controls and DEL
    } else if (const size_t n = sequence(text, i)) {
      // U+0080 to U+009F, the C1 controls: terminals take some as ESC [.
      if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) escape(out, static_cast<unsigned char>(text[i + 1]));
      else out.append(text, i, n);
      i += n - 1;
    } else {
      // A byte of no character: a lone 0x9B is ESC [ to an 8-bit terminal.
      escape(out, c);
    }
  }
  return out;
}

std::string quote(const std::string &text) { return "'" + printable(text) + "'"; }
