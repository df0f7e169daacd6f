/*
 * Reads git's quoted names and cleans paths purely as text, without asking the file system.
 * cleanPath rebuilds a path from the elements split yields, and normalizeRepoPath trims before
 * calling it. whyNameUnshown looks at the path as given, since trimming would hide what it tests
 * for.
 */
#include "text/repo_path.h"

#include "text/split.h"
#include "text/utf8.h"

namespace carve::text {
namespace {

// The character a one-letter escape of git's quoted form stands for.
std::optional<char> simpleEscape(char c) {
  // The index of a letter here picks its byte in `meanings`, so both strings must keep the same
  // order and length.
  constexpr std::string_view letters = "abtnvfr\"\\";
  constexpr std::string_view meanings = "\a\b\t\n\v\f\r\"\\";
  const std::size_t i = letters.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return meanings[i];
}

bool isOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

bool looksQuoted(std::string_view text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

std::optional<std::string> decodeQuotedPath(std::string_view quoted) {
  if (!looksQuoted(quoted)) return std::nullopt;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    if (const auto simple = simpleEscape(body[i])) {
      out += *simple;
      continue;
    }
    if (i + 2 >= body.size() || !isOctalDigit(body[i]) || !isOctalDigit(body[i + 1]) ||
        !isOctalDigit(body[i + 2]))
      return std::nullopt;
    const int value = (body[i] - '0') * 64 + (body[i + 1] - '0') * 8 + (body[i + 2] - '0');
    // Three octal digits reach 0777, which is 511, so the range is checked before the cast to one
    // byte. `\303` gives 3 * 64 + 0 * 8 + 3 = 195, the byte 0xC3.
    if (value == 0 || value > 0377) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  std::string out;
  out.reserve(path.size());
  // out[0, floor) is never removed by "..": the root, or the ".." elements
  // that begin a relative result.
  std::size_t floor = 0;
  const bool rooted = path.front() == '/';
  if (rooted) {
    out.push_back('/');
    floor = 1;
  }
  for (const std::string_view element : split(path, '/')) {
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        const std::size_t slash = out.rfind('/');
        // "a/b" is cut at its slash to "a", and "a" alone to nothing. In "/a" the slash at 0 lies
        // below the floor of 1, so the root stays.
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // Raising the floor keeps a later ".." from removing this one: "../.." stays as it is.
        floor = out.size();
      }
      continue;
    }
    if (!out.empty() && out != "/") out += '/';
    out += element;
  }
  return out.empty() ? "." : out;
}

std::string normalizeRepoPath(std::string_view path) {
  return cleanPath(trim(path));
}

std::optional<unshownName> whyNameUnshown(std::string_view path) {
  // The views are compared by content. A name with both faults is reported as whiteSpaceAtEnd.
  if (trim(path) != path) return unshownName::whiteSpaceAtEnd;
  if (!isValidUTF8(path)) return unshownName::notUTF8;
  return std::nullopt;
}

}  // namespace carve::text
