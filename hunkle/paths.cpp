/*
 * Converts file names between raw bytes and the C-style quoted form git uses, and resolves a name
 * given by the user to a path from the repository root. displayName quotes only names that are not
 * valid UTF-8, and unquoteName undoes quoteName. repoPath unquotes first and then resolves "." and
 * ".." purely as text, without looking at the file system.
 */
#include "hunkle/paths.h"

#include <vector>

#include "text/utf8.h"

namespace carve::hunkle {

std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\a':
        // `continue` moves on to the next character of the name, skipping the octal step after the
        // switch; only the default case reaches it.
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c >= 0x7f) {
      out += '\\';
      // Three octal digits cover a byte: 0xC3 is 195, written as \303.
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string displayName(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    text::decoded d = text::decodeAt(name, i);
    if (!d.valid) return quoteName(name);
    i += d.length;
  }
  return std::string(name);
}

result<std::string> unquoteName(std::string_view text) {
  // Text not wrapped in quotes is a plain name and comes back unchanged, backslashes included.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  auto invalid = [&] { return fail("invalid quoted name " + std::string(text)); };
  std::string out;
  std::string_view s = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      if (s[i] == '"') return invalid();
      out += s[i];
      continue;
    }
    if (++i == s.size()) return invalid();
    switch (s[i]) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default: {
        // A first digit of at most 3 keeps the value within a byte, since \377 is 255. Exactly
        // three digits are required.
        if (s[i] < '0' || s[i] > '3') return invalid();
        int v = 0;
        for (int k = 0; k < 3; ++k, ++i) {
          if (i >= s.size() || s[i] < '0' || s[i] > '7') return invalid();
          v = v * 8 + (s[i] - '0');
        }
        // The digit loop stops one past the last digit, and the outer loop's ++i would then skip a
        // character.
        --i;
        out += static_cast<char>(v);
      }
    }
  }
  return out;
}

result<std::string> repoPath(std::string_view prefix, std::string_view file) {
  auto name = unquoteName(file);
  if (!name) return name;
  std::vector<std::string_view> parts;
  auto push = [&](std::string_view s) -> bool {
    std::size_t pos = 0;
    while (pos <= s.size()) {
      std::size_t slash = s.find('/', pos);
      if (slash == std::string_view::npos) slash = s.size();
      std::string_view part = s.substr(pos, slash - pos);
      pos = slash + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // Climbing above the root fails. With prefix "sub/", "../a" gives "a", but "../../a" is
        // refused.
        if (parts.empty()) return false;
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    return true;
  };
  push(prefix);
  // Must be tested apart, because push skips empty parts and would read "/a" as "a" under the
  // prefix.
  if (!name->empty() && name->front() == '/') return fail("outside the repository");
  if (!push(*name)) return fail("outside the repository");
  if (parts.empty()) return fail("names no file");
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

}  // namespace carve::hunkle
