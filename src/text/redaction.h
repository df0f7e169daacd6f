// Masking a secret in a text that came from elsewhere (a server's error
// page, a library's error message) and could echo the secret back, before
// that text reaches any output. The API key is masked this way by the HTTP
// client and by the model request, with the same mark.
#pragma once

#include <string>
#include <string_view>

namespace carve::text {

// What stands in for a masked secret.
inline constexpr std::string_view redactedMark = "[redacted]";

// `text` with every occurrence of `secret` replaced by redactedMark,
// scanning left to right and never looking inside a mark already written;
// `text` unchanged when `secret` is empty.
std::string redact(std::string_view text, std::string_view secret);

}  // namespace carve::text
