/*
 * Copies the stretches between matches and resumes after each match, so masking "aa" in "aaa"
 * gives "[redacted]a".
 */
#include "text/redaction.h"

namespace carve::text {

std::string redact(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(secret, from)) != std::string_view::npos;
       from = at + secret.size()) {
    out += text.substr(from, at - from);
    out += redactedMark;
  }
  out += text.substr(from);
  return out;
}

}  // namespace carve::text
