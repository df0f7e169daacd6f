/*
 * Runs git and other programs through the given runner and turns their exit state and printed text
 * into values or errors. Failure texts are built from failureDetail, except where a process could
 * not start or git answered with something unexpected. Paths that git lists pass through
 * unquoteGitPath, which undoes git's C-style quoting, so callers get real file names.
 */
#include "driver/commands.h"

#include <optional>

#include "text/utf8.h"

namespace carve {

namespace {

// The character a one-letter escape of git's quoted form stands for.
std::optional<char> simpleEscape(char c) {
  // The two strings pair up by position: 't' is at index 2, and so is the tab.
  constexpr std::string_view letters = "abtnvfr\"\\";
  constexpr std::string_view meanings = "\a\b\t\n\v\f\r\"\\";
  const std::size_t i = letters.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return meanings[i];
}

bool isOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

// Decodes the inside of a quoted name; nullopt when it is not a clean quoted
// form (an unknown escape, a bare quote, a NUL byte or an octal value above
// 0377, none of which git prints).
std::optional<std::string> decodeQuoted(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // The caller has already removed the outer quotes, so an inner quote must come escaped.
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
    // The length test comes first because it guards the three reads after it; an octal escape
    // needs exactly three digits.
    if (i + 2 >= body.size() || !isOctalDigit(body[i]) || !isOctalDigit(body[i + 1]) ||
        !isOctalDigit(body[i + 2]))
      return std::nullopt;
    // For \303 this gives 3*64 + 0*8 + 3 = 195, a single byte; a multibyte UTF-8 character arrives
    // as several such escapes in a row.
    const int value = (body[i] - '0') * 64 + (body[i + 1] - '0') * 8 + (body[i + 2] - '0');
    // Three octal digits can reach 511, which does not fit in a byte.
    if (value == 0 || value > 0377) return std::nullopt;
    out += static_cast<char>(value);
    // The loop's own increment steps over the third digit.
    i += 2;
  }
  return out;
}

}  // namespace

std::string failureDetail(const platform::processResult& r) {
  const std::string_view output = text::trim(r.output);
  // A command that printed nothing but white space is described by the runner's text instead.
  return output.empty() ? r.description : std::string(output);
}

result<std::string> runCommandOutput(platform::commandRunner& runner, const std::string& program,
                                     const std::vector<std::string>& args) {
  platform::processResult r = runner.run(program, args, true);
  if (r.succeeded()) return std::move(r.output);
  std::string command = program + " ";
  for (std::size_t i = 0; i < args.size(); ++i) command += (i == 0 ? "" : " ") + args[i];
  return fail(command + ": " + failureDetail(r));
}

status ensureGitRepo(platform::commandRunner& runner) {
  const platform::processResult r = runner.run("git", {"rev-parse", "--is-inside-work-tree"}, true);
  if (!r.succeeded()) return fail("not in a git repository: " + failureDetail(r));
  // Inside the .git directory git exits successfully but prints "false", so the exit status alone
  // does not settle it.
  if (text::trim(r.output) != "true") return fail("not in a git repository");
  return {};
}

result<std::vector<std::string>> listUntrackedFiles(platform::commandRunner& runner) {
  const result<std::string> output =
      runCommandOutput(runner, "git", {"ls-files", "--others", "--exclude-standard"});
  if (!output) return fail(wrapError("failed to list untracked files", output.error()));
  std::vector<std::string> paths;
  const std::string_view all = text::trim(*output);
  std::size_t begin = 0;
  while (begin < all.size()) {
    std::size_t end = all.find('\n', begin);
    // The trimmed output has no final newline, so the last line ends at the text's end, and begin
    // then moves past it and stops the loop.
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = text::trim(all.substr(begin, end - begin));
    if (!line.empty()) paths.push_back(unquoteGitPath(line));
    begin = end + 1;
  }
  return paths;
}

result<bool> isTrackedFile(platform::commandRunner& runner, const std::string& path) {
  // With --error-unmatch the exit status carries the answer, and "--" keeps a path that starts
  // with a dash from being read as an option.
  const platform::processResult r =
      runner.run("git", {"ls-files", "--error-unmatch", "--", path}, false);
  if (r.end == platform::processEnd::failedToStart)
    return fail(wrapError("failed to check tracked status for " + path, error(r.description)));
  return r.succeeded();
}

std::string unquoteGitPath(std::string_view printed) {
  // A lone quote both starts and ends with a quote; the size test keeps it from making the length
  // below wrap around.
  if (printed.size() < 2 || !printed.starts_with('"') || !printed.ends_with('"'))
    return std::string(printed);
  const std::optional<std::string> decoded = decodeQuoted(printed.substr(1, printed.size() - 2));
  // Text that does not decode, or decodes to nothing, is returned as printed, so the result is
  // empty only for empty input.
  return decoded && !decoded->empty() ? *decoded : std::string(printed);
}

}  // namespace carve
