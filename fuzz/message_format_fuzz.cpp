// Fuzzes the commit message formatting.
//
// The whole input is a message for formatCommitMessage; the input after its
// first byte is also a paragraph for wrapParagraph, at the width that byte
// gives (0 to 255).
//
// Properties of a formatted message:
//  - formatting it again gives the same text;
//  - it never begins or ends with white space, never ends with "\n" and
//    never holds "\n\n\n";
//  - no line but the subject or a line of a single word is longer than 72
//    characters, and every body line is trimmed;
//  - the subject is the message's trimmed first line, and the body holds the
//    words of the rest of the message, in order, none lost or added.
// A wrapped paragraph keeps its words in order, has no line longer than the
// width but a single word, and is trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apply/message_format.h"
#include "fuzz_check.h"
#include "text/utf8.h"

namespace {

using carve::fuzz::require;
namespace text = carve::text;

bool isSpaceAt(std::string_view s, std::size_t i) {
  const text::decoded d = text::decodeAt(s, i);
  return d.valid && text::isWhiteSpace(d.codePoint);
}

// The maximal runs of characters that are not white space.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size();) {
    const bool space = isSpaceAt(s, i);
    if (space && inWord) out.push_back(s.substr(start, i - start));
    if (!space && !inWord) start = i;
    inWord = !space;
    i += text::decodeAt(s, i).length;
  }
  if (inWord) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find('\n', start);
    out.push_back(s.substr(start, end == s.npos ? s.npos : end - start));
    if (end == s.npos) return out;
    start = end + 1;
  }
}

void checkWrapped(std::string_view wrapped, std::size_t width, std::string_view paragraph) {
  require(text::trim(wrapped) == wrapped, "a wrapped paragraph is trimmed");
  require(words(wrapped) == words(paragraph), "wrapping keeps the words");
  if (wrapped.empty()) return;
  for (std::string_view line : lines(wrapped)) {
    require(!line.empty() && text::trim(line) == line, "a wrapped line is trimmed");
    require(text::countCharacters(line) <= width || words(line).size() == 1,
            "only a single word overflows a wrapped line");
  }
}

std::string joinCRLF(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  const std::string formatted = carve::formatCommitMessage(input);
  require(carve::formatCommitMessage(formatted) == formatted, "formatting is idempotent");
  require(text::trim(formatted) == formatted, "no white space around the message");
  require(formatted.find("\n\n\n") == std::string::npos, "no two blank lines in a row");

  const std::string joined = joinCRLF(input);
  const std::string_view whole = text::trim(joined);
  require(formatted.empty() == whole.empty(), "only a blank message formats to nothing");
  if (!whole.empty()) {
    const std::size_t firstBreak = whole.find('\n');
    const std::vector<std::string_view> all = lines(formatted);
    require(all.front() == text::trim(whole.substr(0, firstBreak)), "the subject is kept");
    require(all.size() == 1 || all[1].empty(), "a blank line follows the subject");
    const std::string_view rest =
        firstBreak == whole.npos ? std::string_view() : whole.substr(firstBreak + 1);
    const std::size_t bodyStart = formatted.find('\n');
    const std::string_view body = bodyStart == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(formatted).substr(bodyStart);
    require(words(body) == words(rest), "the body keeps the words");
    for (std::size_t i = 1; i < all.size(); ++i) {
      require(text::trim(all[i]) == all[i], "a body line is trimmed");
      require(text::countCharacters(all[i]) <= carve::commitWrapWidth || words(all[i]).size() == 1,
              "only the subject or a single word is longer than 72");
    }
  }

  if (size > 0) {
    const std::size_t width = data[0];
    const std::string_view paragraph = input.substr(1);
    checkWrapped(carve::wrapParagraph(paragraph, width), width, paragraph);
  }
  return 0;
}
