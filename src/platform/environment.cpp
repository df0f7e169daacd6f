/*
 * An empty variable yields an empty string, which callers can tell from nullopt for an unset one.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace carve::platform {

std::optional<std::string> processEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace carve::platform
