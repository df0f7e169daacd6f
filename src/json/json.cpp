// Values of a parsed document, string decoding and member-name matching.

#include "json/json.h"

#include <algorithm>

#include "json/case_folding_table.h"
#include "json/json_internal.h"
#include "text/utf8.h"

namespace carve::json {

std::string_view kindName(kind k) {
  switch (k) {
    case kind::null:
      return "null";
    case kind::boolean:
      return "a boolean";
    case kind::number:
      return "a number";
    case kind::string:
      return "a string";
    case kind::array:
      return "an array";
    case kind::object:
      return "an object";
  }
  return "a value";
}

// --- document -------------------------------------------------------------

document::document(std::unique_ptr<value::storage> storage) : storage_(std::move(storage)) {}
document::~document() = default;
document::document(document&&) noexcept = default;
document& document::operator=(document&&) noexcept = default;

value document::root() const {
  return value(storage_.get(), 0);
}
const std::vector<document::node>& document::nodes() const {
  return storage_->nodes;
}
std::string_view document::source() const {
  return storage_->source;
}

// --- value ----------------------------------------------------------------

kind value::type() const {
  return static_cast<kind>(doc_->nodes[index_].type);
}

std::string_view value::raw() const {
  const document::node& n = doc_->nodes[index_];
  return doc_->source.substr(n.start, n.end - n.start);
}

std::string value::text() const {
  const document::node& n = doc_->nodes[index_];
  if (static_cast<kind>(n.type) != kind::string) return {};
  const std::string_view inner = doc_->source.substr(n.start + 1, n.end - n.start - 2);
  if (n.plain) return std::string(inner);
  return detail::decodeString(inner);
}

bool value::boolean() const {
  const document::node& n = doc_->nodes[index_];
  return static_cast<kind>(n.type) == kind::boolean && doc_->source[n.start] == 't';
}

std::vector<value> value::elements() const {
  const document::node& n = doc_->nodes[index_];
  std::vector<value> out;
  if (static_cast<kind>(n.type) != kind::array) return out;
  for (std::uint32_t i = index_ + 1; i < n.next; i = doc_->nodes[i].next)
    out.push_back(value(doc_, i));
  return out;
}

std::vector<value::member> value::members() const {
  const document::node& n = doc_->nodes[index_];
  std::vector<member> out;
  if (static_cast<kind>(n.type) != kind::object) return out;
  for (std::uint32_t i = index_ + 1; i < n.next;) {
    const std::uint32_t valueIndex = doc_->nodes[i].next;
    out.push_back(member{value(doc_, i).text(), value(doc_, valueIndex)});
    i = doc_->nodes[valueIndex].next;
  }
  return out;
}

// --- string decoding ------------------------------------------------------

namespace detail {

namespace {

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// The four hexadecimal digits at `pos`.
char32_t hex4(std::string_view s, std::size_t pos) {
  char32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 4) | hexValue(s[pos + i]);
  return v;
}

bool isHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string decodeString(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  std::size_t pos = 0;
  while (pos < inner.size()) {
    const char c = inner[pos];
    if (c != '\\') {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
        ++pos;
        continue;
      }
      const text::decoded d = text::decodeAt(inner, pos);
      if (d.valid)
        out.append(inner.substr(pos, d.length));
      else
        text::appendUTF8(out, text::replacementCharacter);
      pos += d.length;
      continue;
    }
    const char e = inner[pos + 1];
    pos += 2;
    switch (e) {
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'u':
        break;
      default:
        out += e;
        continue;  // " \ /
    }
    char32_t cp = hex4(inner, pos);
    pos += 4;
    if (isHighSurrogate(cp)) {
      // A pair only when a low-surrogate escape follows at once.
      if (pos + 6 <= inner.size() && inner[pos] == '\\' && inner[pos + 1] == 'u') {
        const char32_t low = hex4(inner, pos + 2);
        if (isLowSurrogate(low)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          pos += 6;
        } else {
          cp = text::replacementCharacter;
        }
      } else {
        cp = text::replacementCharacter;
      }
    } else if (isLowSurrogate(cp)) {
      cp = text::replacementCharacter;
    }
    text::appendUTF8(out, cp);
  }
  return out;
}

char32_t foldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  const auto* end = caseFoldingTable + caseFoldingCount;
  const auto* it = std::lower_bound(
      caseFoldingTable, end, c, [](const caseFoldingEntry& e, char32_t v) { return e.from < v; });
  return (it != end && it->from == c) ? it->to : c;
}

}  // namespace detail

// --- member matching ------------------------------------------------------

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const text::decoded x = text::decodeAt(a, i);
    const text::decoded y = text::decodeAt(b, j);
    if (!x.valid || !y.valid) {
      if (x.valid != y.valid || a[i] != b[j]) return false;
    } else if (x.codePoint != y.codePoint &&
               detail::foldCase(x.codePoint) != detail::foldCase(y.codePoint)) {
      return false;
    }
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

int matchField(std::string_view key, std::initializer_list<std::string_view> fields) {
  int index = 0;
  for (std::string_view f : fields) {
    if (f == key) return index;
    ++index;
  }
  index = 0;
  for (std::string_view f : fields) {
    if (equalFold(f, key)) return index;
    ++index;
  }
  return -1;
}

}  // namespace carve::json
