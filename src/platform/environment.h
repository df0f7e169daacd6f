// Access to environment variables, abstract so tests can supply their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carve::platform {

class environment {
 public:
  virtual ~environment() = default;
  // The variable's value, or nullopt when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The environment of this process.
class processEnvironment final : public environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace carve::platform
