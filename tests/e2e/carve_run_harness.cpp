#include "e2e/carve_run_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace carve::testing {

namespace fs = std::filesystem;

treeSnapshot snapshot(const fs::path& root) {
  treeSnapshot files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink())
      files[fs::relative(it->path(), root).string()] = readFile(it->path());
  }
  return files;
}

treeSnapshot headTree(const fs::path& repo) {
  if (shell(repo, "git rev-parse -q --verify HEAD >/dev/null && echo yes || true").empty())
    return {};
  scopedTempDir out;
  shell(repo, "git archive --format=tar HEAD | tar -xf - -C '" + out.path().string() + "'");
  return snapshot(out.path());
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describeDifference(const treeSnapshot& expected, const treeSnapshot& actual) {
  std::string out;
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end())
      out += "missing: " + path + "\n";
    else if (found->second != bytes)
      out += "differs: " + path + "\n";
  }
  for (const auto& entry : actual)
    if (!expected.contains(entry.first)) out += "unexpected: " + entry.first + "\n";
  return out;
}

carveSandbox::carveSandbox() : repo_(home_.path() / "repo") {
  fs::create_directories(repo_);
  initRepo(repo_);
}

fs::path carveSandbox::installedBin() {
  return fs::path(CARVE_TEST_PREFIX) / "bin";
}

carveSandbox::variables carveSandbox::environment() const {
  const char* path = std::getenv("PATH");
  return {{"PATH", installedBin().string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"DEEPSEEK_API_KEY", "sk-e2e-secret"},
          {"DEEPSEEK_BASE_URL", service_.url()},
          {"SSL_CERT_FILE", standinService::caFile().string()}};
}

platform::processResult carveSandbox::run(std::vector<std::string> args,
                                          const variables& env) const {
  return runIn(repo_, std::move(args), env);
}

platform::processResult carveSandbox::runIn(const fs::path& directory,
                                            std::vector<std::string> args,
                                            const variables& env) const {
  platform::processSpec child;
  child.program = (installedBin() / "git-carve").string();
  child.args = std::move(args);
  child.outputs = platform::processSpec::capture::separate;
  child.directory = directory.string();
  child.environment = environment();
  for (const auto& [name, value] : env) {
    const auto same = [&](const auto& v) { return v.first == name; };
    std::erase_if(child.environment, same);
    child.environment.emplace_back(name, value);
  }
  return platform::runProcess(child);
}

void carveSandbox::modelAnswers(std::string_view content) {
  service_.setReplies(R"([{"status": 200, "content": )" + jsonString(content) + "}]");
}

}  // namespace carve::testing
