/*
 * Starts Python servers as child processes and turns the files they write into values a test can
 * compare. A service or proxy object owns a temporary directory that it shares with its child:
 * scripted replies go in through one file, and requests come back as JSON lines in another, parsed
 * afresh on each query. Construction ends once the child has printed its port, so a finished
 * object can already give its URL. Certificates live in a separate directory that the services of
 * one process share. The child must be gone before its directory is removed.
 */
#include "support/standin_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace carve::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* python = "/usr/bin/python3";

fs::path scriptPath(const char* name) {
  return fs::path(CARVE_SOURCE_DIR) / "tests" / "support" / "standin" / name;
}

// mkdtemp overwrites the six X characters in place, so the template has to be a writable string,
// which then holds the real path.
fs::path makeTempDir(const char* prefix) {
  std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void runOrThrow(const std::string& script) {
  if (std::system(script.c_str()) != 0)
    throw std::runtime_error("standin: certificate set-up failed: " + script);
}

// The throwaway authority and certificates, made on first use and removed
// when the test process ends.
struct certificates {
  fs::path dir;
  certificates() : dir(makeTempDir("carve-standin-certs")) {
    std::string d = dir.string();  // quoted for the shell (appended: g++ 12 warns on "'" + s)
    d.insert(0, 1, '\'');
    d += '\'';
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string sans = "IP:127.0.0.1,DNS:localhost";
    for (const char* host : {standinHost, standinSubdomainHost, standinOtherHost})
      sans += std::string(",DNS:") + host;
    // The && chain stops at the first failing step, so one exit status covers them all, and exec
    // sends the error output of the later steps to openssl.log. The order matters: the authority
    // must exist before it can sign server.csr, and ca.pem before it is copied and rehashed.
    // -nodes leaves the keys unencrypted, so nothing asks for a passphrase.
    runOrThrow("cd " + d + " && exec 2>openssl.log && " + "openssl req -x509" + ec +
               " -keyout ca.key -out ca.pem -days 2" + " -subj '/CN=git-carve test authority'" +
               " -addext basicConstraints=critical,CA:TRUE" +
               " -addext keyUsage=critical,keyCertSign,cRLSign && " + "openssl req" + ec +
               " -keyout server.key -out server.csr -subj /CN=localhost && " +
               "printf 'subjectAltName=" + sans +
               "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > server.ext && " +
               "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
               " -out server.pem -days 2 -extfile server.ext && " + "openssl req -x509" + ec +
               " -keyout self.key -out self.pem -days 2" +
               " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost && " +
               "mkdir hashed && cp ca.pem hashed/ && openssl rehash hashed");
  }
  ~certificates() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The static local runs the openssl commands on the first call only; if they throw, the next call
// tries again.
const certificates& certs() {
  static const certificates made;
  return made;
}

// A reader for the JSON lines the service writes: objects, arrays and
// strings, whose code points below 256 each stand for one byte.
struct jsonValue {
  std::string text;
  // For an object, keys[i] names items[i], so both must grow together; an array fills items alone,
  // and a string or bare literal fills text.
  std::vector<std::string> keys;
  std::vector<jsonValue> items;

  // With duplicate keys the first one wins. The pointer leads into this value and is good only
  // while the value lives unchanged.
  const jsonValue* member(std::string_view key) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  // A missing key, an empty string and a nested object or array all give "", so callers cannot
  // tell them apart here.
  std::string str(std::string_view key) const {
    const jsonValue* v = member(key);
    return v == nullptr ? std::string() : v->text;
  }
};

class jsonLineReader {
 public:
  explicit jsonLineReader(std::string_view in) : in_(in) {}

  // Reads one value by recursive descent and leaves pos_ just behind it, which lets the object and
  // array loops go straight on to the separator.
  jsonValue value() {
    skipSpace();
    jsonValue v;
    const char c = next();
    if (c == '"') {
      v.text = stringBody();
    } else if (c == '{') {
      skipSpace();
      // An empty container returns early, stepping over its closing brace, because the loop below
      // expects at least one member.
      if (peek() == '}') return ++pos_, v;
      do {
        skipSpace();
        expect('"');
        v.keys.push_back(stringBody());
        skipSpace();
        expect(':');
        v.items.push_back(value());
        skipSpace();
      } while (next() == ',');
    } else if (c == '[') {
      skipSpace();
      if (peek() == ']') return ++pos_, v;
      do v.items.push_back(value());
      while ((skipSpace(), next()) == ',');
    } else {  // numbers, true, false, null: kept as their text
      v.text = c;
      // Stops in front of the delimiter and leaves it for the enclosing container: in "200,5" the
      // first value is "200" and the comma is still unread.
      while (pos_ < in_.size() && std::string_view(",]} ").find(in_[pos_]) == std::string::npos)
        v.text += in_[pos_++];
    }
    return v;
  }

 private:
  char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }
  // Throwing at the end of input is what ends the string and container loops on a line that was
  // cut short.
  char next() {
    if (pos_ >= in_.size()) throw std::runtime_error("standin: truncated log line");
    return in_[pos_++];
  }
  void expect(char c) {
    if (next() != c) throw std::runtime_error("standin: malformed log line");
  }
  void skipSpace() {
    while (pos_ < in_.size() && std::isspace(static_cast<unsigned char>(in_[pos_]))) ++pos_;
  }
  std::string stringBody() {
    std::string out;
    for (char c = next(); c != '"'; c = next()) {
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = next();
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          const std::string hex(in_.substr(pos_, 4));
          pos_ += 4;
          out += static_cast<char>(std::stoul(hex, nullptr, 16) & 0xFF);
          break;
        }
        // Covers the escapes that stand for themselves, such as \" and \\.
        default:
          out += e;
      }
    }
    return out;
  }

  std::string_view in_;
  size_t pos_ = 0;
};

// A log that does not exist yet gives an empty list. The reader only views `line`, but the values
// it returns own their text, so reusing `line` is fine.
std::vector<jsonValue> readLog(const fs::path& log) {
  std::vector<jsonValue> lines;
  std::istringstream in(slurp(log));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(jsonLineReader(line).value());
  return lines;
}

// Headers arrive as an array of [name, value] pairs, which keeps their order and any repeated
// names; entries of another length are skipped.
std::vector<std::pair<std::string, std::string>> headerList(const jsonValue& line) {
  std::vector<std::pair<std::string, std::string>> out;
  if (const jsonValue* headers = line.member("headers"))
    for (const jsonValue& h : headers->items)
      if (h.items.size() == 2) out.emplace_back(h.items[0].text, h.items[1].text);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> recordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [n, v] : headers)
    if (lower(n) == wanted) return v;
  return std::nullopt;
}

std::vector<std::string> recordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(lower(h.first));
  return names;
}

standinProcess::standinProcess(const fs::path& script, std::vector<std::string> args,
                               const fs::path& stderrFile) {
  int fds[2];
  // O_CLOEXEC closes both original descriptors in the child at exec; the copy that dup2 puts on
  // descriptor 1 does not inherit the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("standin: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // This must come before the pointers are collected, since inserting can move the strings that
  // argv points into.
  args.insert(args.begin(), {python, script.string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read() reports end of file if the child exits without
  // printing a port, instead of waiting for the deadline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("standin: cannot start " + std::string(python));
  }
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The port line may arrive in pieces, so reading goes on until its newline. Polling in 100 ms
  // slices lets the 20-second limit be checked while the child is silent.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // "8443\n" gives 8443; empty or non-numeric output gives 0 and counts as a failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    // The destructor does not run when a constructor throws, so the child is killed and reaped
    // here, before its error output is read.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("standin: " + script.filename().string() +
                             " did not start: " + slurp(stderrFile));
  }
}

standinProcess::~standinProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Reaping leaves no zombie and waits until the child has really ended, which the owners rely on
  // before deleting its directory.
  waitpid(pid_, nullptr, 0);
}

standinService::standinService(standinOptions options) : dir_(makeTempDir("carve-standin")) {
  const fs::path& certDir = certs().dir;
  // Puts a replies file in place before the child is started with its path.
  setReplies("[]");
  std::vector<std::string> args = {
      "--cert",    (certDir / (options.selfSigned ? "self.pem" : "server.pem")).string(),
      "--key",     (certDir / (options.selfSigned ? "self.key" : "server.key")).string(),
      "--replies", (dir_ / "replies.json").string(),
      "--log",     (dir_ / "requests.jsonl").string()};
  if (options.http2) args.push_back("--h2");
  // As this object's destructor will not run after a throw, the directory is removed here; the
  // exception already carries the text of stderr.txt.
  try {
    process_.emplace(scriptPath("model_service.py"), std::move(args), dir_ / "stderr.txt");
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
}

standinService::~standinService() {
  process_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string standinService::url(std::string_view path) const {
  return url("127.0.0.1", path);
}

std::string standinService::url(std::string_view host, std::string_view path) const {
  return "https://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
}

std::string standinService::resolveEntry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(port()) + ":127.0.0.1";
}

// `json` is pasted in verbatim and must itself be a valid list. The rising generation makes the
// file differ even when the same replies are set twice: the constructor writes 1, the first call
// after it 2.
void standinService::setReplies(std::string_view json) {
  // Written aside and renamed, so the service never reads half a file.
  const fs::path tmp = dir_ / "replies.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "{\"generation\": " << ++generation_ << ", \"replies\": " << json << "}";
  }
  fs::rename(tmp, dir_ / "replies.json");
}

std::vector<recordedRequest> standinService::requests() const {
  std::vector<recordedRequest> out;
  for (const jsonValue& line : readLog(dir_ / "requests.jsonl")) {
    out.push_back(recordedRequest{line.str("method"), line.str("path"), line.str("version"),
                                  line.str("host"), line.str("sni"), headerList(line),
                                  line.str("body")});
  }
  return out;
}

fs::path standinService::caFile() {
  return certs().dir / "ca.pem";
}
fs::path standinService::caDir() {
  return certs().dir / "hashed";
}

connectProxy::connectProxy() : dir_(makeTempDir("carve-proxy")) {
  try {
    process_.emplace(scriptPath("connect_proxy.py"),
                     std::vector<std::string>{"--log", (dir_ / "targets.jsonl").string()},
                     dir_ / "stderr.txt");
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
}

connectProxy::~connectProxy() {
  process_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string connectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

// "CONNECT localhost:8443" is listed as "localhost:8443", while a GET keeps its method in front of
// the target.
std::vector<std::string> connectProxy::targets() const {
  std::vector<std::string> out;
  for (const recordedRequest& r : requests())
    out.push_back(r.method == "CONNECT" ? r.path : r.method + " " + r.path);
  return out;
}

// The fields not set here, such as version, sni and body, stay empty.
std::vector<recordedRequest> connectProxy::requests() const {
  std::vector<recordedRequest> out;
  for (const jsonValue& line : readLog(dir_ / "targets.jsonl")) {
    recordedRequest r;
    r.method = line.str("method");
    r.path = line.str("target");
    r.headers = headerList(line);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace carve::testing
