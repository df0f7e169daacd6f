// An environment for tests: a map of variables, nothing inherited.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace carve::testing {

class fakeEnvironment final : public platform::environment {
 public:
  fakeEnvironment() = default;
  fakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}

  // Setting a name again replaces its value.
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

  std::optional<std::string> get(std::string_view name) const override {
    // The map's default ordering compares only std::string keys, so the view is copied into one
    // for the lookup.
    const auto it = vars_.find(std::string(name));
    // An unset variable gives nullopt, while one set to "" gives an empty string.
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace carve::testing
