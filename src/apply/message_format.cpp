#include "apply/message_format.h"

#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

// "\r\n" becomes "\n", scanning from the start; a lone carriage return stays.
std::string joinCRLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

bool isCollapsibleSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Each maximal run of tab, line feed, form feed, carriage return and space
// becomes one space. Vertical tab and non-ASCII white space are left alone;
// the word split below treats them as separators anyway.
std::string collapseSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (!isCollapsibleSpace(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    out.push_back(' ');
    while (i < s.size() && isCollapsibleSpace(s[i])) ++i;
  }
  return out;
}

// Calls `onWord` for each maximal run of characters that are not white space.
template <class F>
void forEachWord(std::string_view s, F onWord) {
  std::size_t start = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size();) {
    const text::decoded d = text::decodeAt(s, i);
    const bool space = d.valid && text::isWhiteSpace(d.codePoint);
    if (space && inWord) onWord(s.substr(start, i - start));
    if (!space && !inWord) start = i;
    inWord = !space;
    i += d.length;
  }
  if (inWord) onWord(s.substr(start));
}

}  // namespace

std::string withoutNulCharacters(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (const char c : message)
    if (c != '\0') out += c;
  return out;
}

std::size_t visibleLen(std::string_view s) {
  return text::countCharacters(text::trimRight(s));
}

std::string wrapParagraph(std::string_view paragraph, std::size_t width) {
  const std::string collapsed = collapseSpaces(text::trim(paragraph));
  std::string out;
  out.reserve(collapsed.size());
  // The length of the line being filled is kept as it grows, so that each
  // word costs time in its own length only.
  std::size_t lineLen = 0;
  forEachWord(collapsed, [&](std::string_view word) {
    const std::size_t wordLen = visibleLen(word);
    if (out.empty()) {
      lineLen = wordLen;
    } else if (lineLen + 1 + wordLen <= width) {
      out.push_back(' ');
      lineLen += 1 + wordLen;
    } else {
      out.push_back('\n');
      lineLen = wordLen;
    }
    out.append(word);
  });
  return out;
}

std::vector<std::string> splitParagraphs(std::string_view body) {
  std::vector<std::string> paragraphs;
  std::string gathering;
  auto close = [&] {
    if (!gathering.empty()) paragraphs.push_back(std::move(gathering));
    gathering.clear();
  };
  for (std::string_view piece : text::split(body, '\n')) {
    const std::string_view line = text::trim(piece);
    if (line.empty()) {
      close();
    } else {
      if (!gathering.empty()) gathering.push_back(' ');
      gathering.append(line);
    }
  }
  close();
  return paragraphs;
}

std::string formatCommitMessage(std::string_view message) {
  const std::string joined = joinCRLF(message);
  const std::string_view whole = text::trim(joined);
  if (whole.empty()) return "";
  const std::size_t firstBreak = whole.find('\n');
  std::string out(text::trim(whole.substr(0, firstBreak)));
  if (firstBreak == std::string_view::npos) return out;
  for (const std::string& paragraph : splitParagraphs(whole.substr(firstBreak + 1))) {
    out.append("\n\n");
    out.append(wrapParagraph(paragraph, commitWrapWidth));
  }
  return out;
}

}  // namespace carve
