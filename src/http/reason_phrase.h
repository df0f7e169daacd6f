// The reason phrases HTTP gives its status codes, for answers that carry
// none of their own (HTTP/2 has no reason phrase on the wire).
#pragma once

#include <string>

namespace carve::http {

// The standard reason phrase for an HTTP status code ("Unauthorized" for
// 401), or "" for a code without one.
std::string standardReasonPhrase(int code);

}  // namespace carve::http
