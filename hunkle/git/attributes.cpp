// One attribute of many paths, from one `git check-attr` (attributes.h).

#include "hunkle/git/attributes.h"

#include "text/split.h"

namespace carve::hunkle {

result<std::map<std::string, std::string>> attributeValues(
    const gitCommands& git, const std::vector<std::string_view>& paths, const std::string& name) {
  std::map<std::string, std::string> values;
  if (paths.empty()) return values;
  std::string input;
  for (std::string_view p : paths) {
    input += p;
    input += '\0';
  }
  auto attrs = git.run({"check-attr", "-z", "--stdin", name}, input);
  if (!attrs) return std::unexpected(attrs.error());
  // PATH, ATTRIBUTE, VALUE for each path.
  const std::vector<std::string_view> fields = text::splitTerminated(*attrs, '\0');
  for (std::size_t i = 0; i < fields.size(); i += 3)
    values[std::string(fields[i])] = i + 2 < fields.size() ? std::string(fields[i + 2]) : "";
  return values;
}

}  // namespace carve::hunkle
