// The record of what a run began with and what it wrote since, kept and
// read (run_record.h).

#include "hunkle/state/run_record.h"

#include <string_view>

#include "text/ascii.h"
#include "text/split.h"

namespace carve::hunkle {
namespace {

// Turns a run's start into line-based text closed by a checksum, and reads such text back whole or
// not at all. The preview's start and the last run share this form, so startText and parseStart
// must change together. The journal has a form of its own: pieces are appended one by one, each
// with its own checksum, and are read up to the first that does not fit. keepLastRun clears the
// journal, so it has to come before the notes of the run it keeps.
constexpr std::string_view magic = "hunkle-run 1\n";

std::string startPath(const std::string& stateDir) {
  return stateDir + "/run-start";
}
std::string lastRunPath(const std::string& stateDir) {
  return stateDir + "/last-run";
}
std::string journalPath(const std::string& stateDir) {
  return stateDir + "/last-run.journal";
}

// An empty value is written as "-", which field() turns back into an empty string.
std::string orDash(std::string_view s) {
  return s.empty() ? std::string("-") : std::string(s);
}

// Two words even for no entry, so the words after it keep their positions for the readers.
std::string sideText(const std::optional<entrySide>& side) {
  return side ? side->mode + " " + side->oid : std::string("- -");
}

std::string startText(const runStart& start) {
  std::string out(magic);
  out += "names " + std::to_string(start.firstName) + " " + std::to_string(start.names) + "\n";
  out += "head " + orDash(start.head) + "\n";
  out += "tree " + orDash(start.savedTree) + "\n";
  out += "paths " + std::to_string(start.paths.size()) + "\n";
  for (const stagedPath& p : start.paths) {
    out += p.takenBack ? "B " : "K ";
    // The path gets a line of its own with its length given ahead, so blanks or line feeds in it
    // do no harm: a path "a b.txt" that HEAD lacks, left staged, gives "K - - MODE OID 7" and then
    // "a b.txt".
    out += sideText(p.head) + " " + sideText(p.staged) + " " + std::to_string(p.path.size()) + "\n";
    out += p.path + "\n";
  }
  // The sum covers all bytes before its own line, the magic included; parseStart has to hash the
  // same span.
  return out + "sum " + text::hex8(text::fnv1a(out)) + "\n";
}

// Reads the text of a record from the front of `rest`, taking it off.
class reader {
 public:
  explicit reader(std::string_view text) : rest_(text) {}

  // The next line without its line feed; nullopt at the end.
  std::optional<std::string_view> line() {
    const std::size_t nl = rest_.find('\n');
    // A last line without its line feed counts as no line and stays in `rest_`, so text cut short
    // is not taken for a whole line.
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view l = rest_.substr(0, nl);
    rest_.remove_prefix(nl + 1);
    return l;
  }

  // The next `n` bytes and the line feed after them.
  std::optional<std::string_view> bytes(std::size_t n) {
    if (rest_.size() < n + 1 || rest_[n] != '\n') return std::nullopt;
    std::string_view b = rest_.substr(0, n);
    rest_.remove_prefix(n + 1);
    return b;
  }

  // `whole` must be the text whose tail this reader was given. In parseStart the reader starts
  // behind the 13 bytes of magic, so before any line is read this gives 13, not 0.
  std::size_t used(std::string_view whole) const { return whole.size() - rest_.size(); }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// The words of `line`, each ended by one blank or by the end of the line.
std::vector<std::string_view> words(std::string_view line) {
  return text::splitTerminated(line, ' ');
}

// The mode alone decides whether there is an entry; neither word is checked for its form.
std::optional<entrySide> readSide(std::string_view mode, std::string_view oid) {
  if (mode == "-") return std::nullopt;
  return entrySide{std::string(mode), std::string(oid)};
}

// `name value` as a line: the value, or nullopt when the line is another.
std::optional<std::string> field(reader& r, std::string_view name) {
  const std::optional<std::string_view> l = r.line();
  // The blank after the name is required, so "heads x" is not taken for "head". The line is used
  // up even when it does not match.
  if (!l || !l->starts_with(name) || l->size() <= name.size() || (*l)[name.size()] != ' ')
    return std::nullopt;
  std::string value(l->substr(name.size() + 1));
  return value == "-" ? std::string() : value;
}

std::optional<runStart> parseStart(const std::optional<std::string>& text) {
  if (!text || !text->starts_with(magic)) return std::nullopt;
  reader r(std::string_view(*text).substr(magic.size()));
  runStart start;
  const std::optional<std::string> names = field(r, "names");
  if (!names) return std::nullopt;
  const std::vector<std::string_view> n = words(*names);
  std::optional<std::size_t> first, count;
  // "names 17 6" arrives here as "17 6": first is 17 and count 6, so the run covers 17 to 22.
  if (n.size() == 2) first = text::readDecimal(n[0]), count = text::readDecimal(n[1]);
  // These are initialised from left to right, which must stay the order in which startText writes
  // the lines.
  const std::optional<std::string> head = field(r, "head"), tree = field(r, "tree"),
                                   paths = field(r, "paths");
  // A plain count, read once: g++ 12 takes a std::optional of it for
  // maybe unset in the loop below.
  std::size_t pathCount = 0;
  // A listed count of 0 is valid (nothing was staged), so the number alone cannot tell it from one
  // that did not read.
  bool counted = false;
  if (paths)
    if (const std::optional<std::size_t> listed = text::readDecimal(*paths))
      pathCount = *listed, counted = true;
  if (!first || !count || !head || !tree || !counted) return std::nullopt;
  start.firstName = *first;
  start.names = *count;
  start.head = *head;
  start.savedTree = *tree;
  for (std::size_t i = 0; i < pathCount; ++i) {
    const std::optional<std::string_view> l = r.line();
    // A missing line gives no words, no words give no length, and no length gives no path, so the
    // test of `path` below covers them all and makes w[0] to w[5] valid.
    const std::vector<std::string_view> w = l ? words(*l) : std::vector<std::string_view>();
    const std::optional<std::size_t> length =
        w.size() == 6 ? text::readDecimal(w[5]) : std::nullopt;
    const std::optional<std::string_view> path = length ? r.bytes(*length) : std::nullopt;
    if (!path || (w[0] != "B" && w[0] != "K")) return std::nullopt;
    start.paths.push_back(
        {std::string(*path), readSide(w[1], w[2]), readSide(w[3], w[4]), w[0] == "B"});
  }
  // Taken before the sum line is read, since that line is not part of what was hashed.
  const std::size_t summed = r.used(*text);
  const std::optional<std::string> sum = field(r, "sum");
  // Bytes left after the sum line also make the record unreadable.
  if (!sum || !r.done() ||
      *sum != text::hex8(text::fnv1a(std::string_view(*text).substr(0, summed))))
    return std::nullopt;
  return start;
}

}  // namespace

status keepRunStart(platform::fileSystem& files, const std::string& stateDir,
                    const runStart& start) {
  if (status kept = files.replaceFile(startPath(stateDir), startText(start)); !kept)
    return fail("cannot keep the list of changes: " + kept.error().message());
  return {};
}

std::optional<runStart> readRunStart(const platform::fileSystem& files,
                                     const std::string& stateDir) {
  return parseStart(files.readFile(startPath(stateDir)));
}

void dropRunStart(platform::fileSystem& files, const std::string& stateDir) {
  files.removeAll(startPath(stateDir));
}

status keepLastRun(platform::fileSystem& files, const std::string& stateDir,
                   const runStart& start) {
  // The journal goes first: its pieces do not say which run they belong to, so a new record beside
  // the old journal would take over the earlier run's notes.
  files.removeAll(journalPath(stateDir));
  return files.replaceFile(lastRunPath(stateDir), startText(start));
}

std::optional<runStart> readLastRun(const platform::fileSystem& files,
                                    const std::string& stateDir) {
  return parseStart(files.readFile(lastRunPath(stateDir)));
}

std::optional<std::string> readLastRunText(const platform::fileSystem& files,
                                           const std::string& stateDir) {
  const std::optional<std::string> record = files.readFile(lastRunPath(stateDir));
  if (!record) return std::nullopt;
  const std::string journal = files.readFile(journalPath(stateDir)).value_or("");
  // The record's length in front tells restoreLastRunText where the journal begins. Neither part
  // is parsed, so the bytes go back as they were.
  return std::to_string(record->size()) + "\n" + *record + journal;
}

void restoreLastRunText(platform::fileSystem& files, const std::string& stateDir,
                        const std::optional<std::string>& text) {
  files.removeAll(journalPath(stateDir));
  if (!text) {
    files.removeAll(lastRunPath(stateDir));
    return;
  }
  const std::size_t nl = text->find('\n');
  const std::optional<std::size_t> size = text::readDecimal(std::string_view(*text).substr(0, nl));
  if (nl == std::string::npos || !size || text->size() < nl + 1 + *size) return;
  (void)files.replaceFile(lastRunPath(stateDir), text->substr(nl + 1, *size));
  // With "200" in front, the line feed is at 3, the record takes bytes 4 to 203 and the journal
  // starts at 204. An empty journal gets no file.
  if (text->size() > nl + 1 + *size)
    (void)files.replaceFile(journalPath(stateDir), text->substr(nl + 1 + *size));
}

status noteEntryLeft(platform::fileSystem& files, const std::string& stateDir,
                     const std::string& path, const std::optional<entrySide>& entry) {
  // The checksum covers the entry and the path, so readJournal must build the same string from
  // what it parsed.
  const std::string body = sideText(entry) + " " + path;
  const std::string piece = "J " + sideText(entry) + " " + std::to_string(path.size()) + " " +
                            text::hex8(text::fnv1a(body)) + "\n" + path + "\n";
  return files.appendFile(journalPath(stateDir), piece);
}

std::map<std::string, std::optional<entrySide>> readJournal(const platform::fileSystem& files,
                                                            const std::string& stateDir) {
  std::map<std::string, std::optional<entrySide>> left;
  const std::optional<std::string> text = files.readFile(journalPath(stateDir));
  if (!text) return left;
  reader r(*text);
  while (!r.done()) {
    const std::optional<std::string_view> l = r.line();
    const std::vector<std::string_view> w = l ? words(*l) : std::vector<std::string_view>();
    const std::optional<std::size_t> length =
        w.size() == 5 ? text::readDecimal(w[3]) : std::nullopt;
    const std::optional<std::string_view> path = length ? r.bytes(*length) : std::nullopt;
    // Stopping here keeps the pieces already read. It also ends the loop, as a line without a line
    // feed is never taken off the reader.
    if (!path || w[0] != "J") break;
    const std::optional<entrySide> entry = readSide(w[1], w[2]);
    if (w[4] != text::hex8(text::fnv1a(sideText(entry) + " " + std::string(*path)))) break;
    // A key with nullopt says the run left the path without an entry; a path with no key was not
    // noted.
    left[std::string(*path)] = entry;
  }
  return left;
}

}  // namespace carve::hunkle
