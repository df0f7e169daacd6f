// Path names as hunkle prints and reads them: as they are, or in git's
// C-quoted form (paths.h).

#include "hunkle/git/paths.h"

#include <optional>

#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve::hunkle {

// Works byte by byte, so a UTF-8 letter becomes one escape for each of its bytes. The unsigned
// copy keeps bytes from 0x80 positive for the comparison and the shifts below.
std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\a':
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
      // Three octal digits every time, so a digit that follows in the name cannot be read as part
      // of the escape: 0xe9 is 233, which gives 3, 5 and 1, hence \351.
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
  if (!text::looksQuoted(text)) return std::string(text);
  std::optional<std::string> decoded = text::decodeQuotedPath(text);
  if (!decoded) return fail("invalid quoted name " + std::string(text));
  return std::move(*decoded);
}

result<std::string> repoPath(std::string_view prefix, std::string_view file) {
  result<std::string> name = unquoteName(file);
  if (!name) return name;
  // Checked before the join: behind a prefix the leading slash would be cleaned away as a doubled
  // one, and "/x" would name a file under the prefix.
  if (name->starts_with('/')) return fail("outside the repository");
  std::string path(prefix);
  if (!path.empty()) path += '/';
  path += *name;
  std::string cleaned = text::cleanPath(path);
  // Testing for "../" with its slash lets a name such as "..x" through. From "sub/", "../x" gives
  // "x", but "../../x" cleans to "../x" and is refused.
  if (cleaned == ".." || cleaned.starts_with("../")) return fail("outside the repository");
  if (cleaned == ".") return fail("names no file");
  return cleaned;
}

// The pathspec goes last, so `args` must not hold a "--" of its own.
std::vector<std::string> withScope(std::vector<std::string> args, const std::string& prefix) {
  if (!prefix.empty()) {
    args.push_back("--");
    args.push_back(prefix);
  }
  return args;
}

}  // namespace carve::hunkle
