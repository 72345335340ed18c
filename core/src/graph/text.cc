#include "graph/text.h"

#include <algorithm>
#include <string>

#include "graph/unicode_tables.h"

namespace vantle {

const char* display(PortType type) { return type == PortType::Input ? "in" : "out"; }
const char* debug(PortType type) { return type == PortType::Input ? "Input" : "Output"; }

std::string display(const PortRef& port) {
  std::string out;
  // The 5 extra bytes cover the two dots and the longest port type text, "out".
  out.reserve(port.node_name.size() + port.port_name.size() + 5);
  out += port.node_name;
  out += '.';
  out += display(port.port_type);
  out += '.';
  out += port.port_name;
  return out;
}

std::string debug(const PortRef& port) {
  return record("PortRef", {{"node_name", quoted(port.node_name)},
                            {"port_type", debug(port.port_type)},
                            {"port_name", quoted(port.port_name)}});
}

std::string display(const Edge& edge) {
  return display(edge.source) + " -> " + display(edge.target);
}

std::string debug(const Edge& edge) {
  return record("Edge", {{"source", debug(edge.source)}, {"target", debug(edge.target)}});
}

std::string debug(const MaxSalvos& max_salvos) {
  if (!max_salvos.is_finite()) return "Infinite";
  return "Finite(" + std::to_string(max_salvos.max) + ")";
}

const char* port_state_name(PortState::Kind kind) {
  switch (kind) {
    case PortState::Kind::Empty:
      return "Empty";
    case PortState::Kind::Full:
      return "Full";
    case PortState::Kind::NonEmpty:
      return "NonEmpty";
    case PortState::Kind::NonFull:
      return "NonFull";
    case PortState::Kind::Equals:
      return "Equals";
    case PortState::Kind::LessThan:
      return "LessThan";
    case PortState::Kind::GreaterThan:
      return "GreaterThan";
    case PortState::Kind::EqualsOrLessThan:
      return "EqualsOrLessThan";
    case PortState::Kind::EqualsOrGreaterThan:
      return "EqualsOrGreaterThan";
  }
  // Reached only for a kind value outside the enumerators, since every named kind returns inside
  // the switch.
  return "?";
}

std::string debug(const PortState& state) {
  std::string out = port_state_name(state.kind);
  if (state.has_number()) {
    out += '(';
    out += std::to_string(state.n);
    out += ')';
  }
  return out;
}

bool needs_unicode_escape(char32_t code_point) {
  if (code_point == U' ') return false;
  const CodePointRange* begin = kEscapedCodePoints;
  const CodePointRange* end = kEscapedCodePoints + kEscapedCodePointsSize;
  // The first range whose last code point is not below code_point.
  const CodePointRange* it = std::lower_bound(
      begin, end, code_point, [](const CodePointRange& r, char32_t cp) { return r.last < cp; });
  // The search needs kEscapedCodePoints sorted, with ranges that do not overlap. Then the found
  // range is the only one that can contain code_point, and it does when its first is not above it.
  // A code point past the last range gives end and false.
  return it != end && it->first <= code_point;
}

namespace {

constexpr char32_t kReplacement = 0xfffd;

// Decodes one code point from `s` at `i` and advances `i`. An invalid, overlong, truncated or
// surrogate sequence consumes one byte and yields kReplacement.
char32_t decode_utf8(std::string_view s, size_t& i) {
  // Precondition: i < s.size(). The caller's loop keeps this, so s.size() - i below cannot wrap.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte fixes the sequence length, its payload bits and the smallest code point that
  // length may encode. A lone continuation byte (10xxxxxx) or 0xF8..0xFF matches none of these and
  // falls to the else.
  if ((b0 & 0xe0) == 0xc0) {
    len = 2;
    cp = b0 & 0x1f;
    min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3;
    cp = b0 & 0x0f;
    min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // Truncated input: "\xe2\x82" at the end has 2 of 3 bytes. One byte is consumed here, and the
  // 0x82 then yields its own kReplacement, giving two replacements.
  if (s.size() - i < len) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  // Overlong forms fail the min test: C0 80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void append_hex_escape(char32_t cp, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[cp & 0xf];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += buf[--n];
  out += '}';
}

}  // namespace

void append_quoted(std::string_view utf8, std::string& out) {
  out.reserve(out.size() + utf8.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {  // Printable ASCII stands as is.
      out += c;
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t cp = decode_utf8(utf8, i);
    switch (cp) {
      // The continue in these cases resumes the while loop and skips the handling after the
      // switch.
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    const bool invalid = cp == kReplacement && i - start == 1;
    if (invalid || needs_unicode_escape(cp)) {
      append_hex_escape(cp, out);
    } else {
      // Copies the original bytes instead of re-encoding cp.
      out.append(utf8.data() + start, i - start);
    }
  }
  out += '"';
}

std::string quoted(std::string_view utf8) {
  std::string out;
  append_quoted(utf8, out);
  return out;
}

std::string quoted(const std::string& utf8) { return quoted(std::string_view(utf8)); }
std::string quoted(const char* utf8) { return quoted(std::string_view(utf8)); }

std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(texts[i], out);
  }
  out += ']';
  return out;
}

std::string record(std::string_view type_name,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(type_name);
  out += " { ";
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += ", ";
    first = false;
    out += field.first;
    out += ": ";
    out += field.second;
  }
  out += " }";
  return out;
}

}  // namespace vantle
