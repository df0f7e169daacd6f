// The JSON reader: one pass over the source with an explicit stack of open
// arrays and objects, appending one node per value in document order.

#include <cstdio>
#include <limits>
#include <utility>

#include "json/json.h"
#include "json/json_internal.h"
#include "text/ascii.h"

namespace carve::json {

namespace {

constexpr std::uint32_t maxNodes = (std::uint32_t{1} << 28) - 1;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the value starting at `pos` in valid JSON text.
std::size_t valueEnd(std::string_view s, std::size_t pos) {
  std::size_t depth = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '"') {
      for (++pos; pos < s.size() && s[pos] != '"'; ++pos)
        if (s[pos] == '\\') ++pos;
      if (depth == 0) return pos + 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return pos;  // ends a scalar at the array's end
      if (--depth == 0) return pos + 1;
    } else if (depth == 0 && (c == ',' || isSpace(c))) {
      return pos;  // ends a scalar
    }
  }
  return s.size();
}

// How a character appears in an error text: 'x' when printable ASCII, else
// its byte value.
std::string describe(char c) {
  const auto b = static_cast<unsigned char>(c);
  char buf[16];
  if (b > 0x20 && b < 0x7F && b != '\'')
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "byte 0x%02x", b);
  return buf;
}

// The reader proper. With `keepNodes` false it only checks the syntax.
template <bool keepNodes>
class reader {
 public:
  reader(std::string_view s, std::vector<document::node>* nodes) : s_(s), nodes_(nodes) {}

  status run() {
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max())
      return fail("document too large: " + std::to_string(s_.size()) + " bytes");
    skipSpace();
    bool needValue = true;  // false: a value just ended
    for (;;) {
      if (needValue) {
        if (auto st = readValue(needValue); !st) return st;
        continue;
      }
      skipSpace();
      if (open_.empty()) break;
      const bool inObject = open_.back().isObject;
      if (pos_ >= s_.size()) return unexpected(inObject ? "',' or '}'" : "',' or ']'");
      const char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        skipSpace();
        if (inObject) {
          if (auto st = readKey(); !st) return st;
        }
        needValue = true;
      } else if (c == (inObject ? '}' : ']')) {
        ++pos_;
        close();
      } else {
        return unexpected(inObject ? "',' or '}'" : "',' or ']'");
      }
    }
    if (pos_ != s_.size()) return unexpected("the end after the value");
    return {};
  }

 private:
  struct openContainer {
    std::uint32_t node;
    bool isObject;
  };

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  std::unexpected<error> unexpected(std::string_view expected) const {
    std::string found = pos_ < s_.size() ? describe(s_[pos_]) : std::string("end of input");
    return fail("syntax error at offset " + std::to_string(pos_) + ": expected " +
                std::string(expected) + ", found " + found);
  }

  // Appends a node for a value starting at `start`; its end and next are set
  // when it is complete.
  status addNode(kind k, std::size_t start, std::size_t end, bool plain = false) {
    if constexpr (keepNodes) {
      if (nodes_->size() >= maxNodes) return fail("document too large: too many values");
      const auto index = static_cast<std::uint32_t>(nodes_->size());
      nodes_->push_back(document::node{static_cast<std::uint32_t>(start),
                                       static_cast<std::uint32_t>(end), index + 1,
                                       static_cast<std::uint32_t>(k), plain ? 1u : 0u});
    }
    return {};
  }

  // Reads one value at pos_; sets `needValue` false when the value is
  // complete, leaves it true after opening a container with a first element.
  status readValue(bool& needValue) {
    if (pos_ >= s_.size()) return unexpected("a value");
    const std::size_t start = pos_;
    switch (s_[pos_]) {
      case '{':
      case '[': {
        const bool isObject = s_[pos_] == '{';
        if (open_.size() >= maxNesting)
          return fail("syntax error at offset " + std::to_string(pos_) + ": nesting deeper than " +
                      std::to_string(maxNesting) + " levels");
        const auto index = keepNodes ? static_cast<std::uint32_t>(nodes_->size()) : 0;
        if (auto st = addNode(isObject ? kind::object : kind::array, start, start); !st) return st;
        open_.push_back({index, isObject});
        ++pos_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == (isObject ? '}' : ']')) {
          ++pos_;
          close();
          needValue = false;
          return {};
        }
        if (isObject) return readKey();
        return {};  // the first element follows
      }
      case '"': {
        bool plain = false;
        if (auto st = readString(plain); !st) return st;
        needValue = false;
        return addNode(kind::string, start, pos_, plain);
      }
      case 't':
        needValue = false;
        return readLiteral("true", kind::boolean);
      case 'f':
        needValue = false;
        return readLiteral("false", kind::boolean);
      case 'n':
        needValue = false;
        return readLiteral("null", kind::null);
      default:
        if (s_[pos_] == '-' || isDigit(s_[pos_])) {
          if (auto st = readNumber(); !st) return st;
          needValue = false;
          return addNode(kind::number, start, pos_);
        }
        return unexpected("a value");
    }
  }

  // Reads `"key"` and the colon after it, leaving pos_ on the member's value.
  status readKey() {
    if (pos_ >= s_.size() || s_[pos_] != '"') return unexpected("a member name");
    const std::size_t start = pos_;
    bool plain = false;
    if (auto st = readString(plain); !st) return st;
    if (auto st = addNode(kind::string, start, pos_, plain); !st) return st;
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return unexpected("':'");
    ++pos_;
    skipSpace();
    return {};
  }

  void close() {
    if constexpr (keepNodes) {
      document::node& n = (*nodes_)[open_.back().node];
      n.end = static_cast<std::uint32_t>(pos_);
      n.next = static_cast<std::uint32_t>(nodes_->size());
    }
    open_.pop_back();
  }

  status readLiteral(std::string_view word, kind k) {
    const std::size_t start = pos_;
    for (char c : word) {
      if (pos_ >= s_.size() || s_[pos_] != c) return unexpected("the literal " + std::string(word));
      ++pos_;
    }
    return addNode(k, start, pos_);
  }

  status readNumber() {
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (pos_ < s_.size() && isDigit(s_[pos_])) {
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    } else {
      return unexpected("a digit");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size() || !isDigit(s_[pos_])) return unexpected("a digit");
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !isDigit(s_[pos_])) return unexpected("a digit");
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    }
    return {};
  }

  // Checks a string from its opening quote to past its closing quote. `plain`
  // tells whether its text is its bytes between the quotes (no escape and
  // nothing but ASCII).
  status readString(bool& plain) {
    ++pos_;
    plain = true;
    for (;;) {
      if (pos_ >= s_.size()) return unexpected("'\"'");
      const auto b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        return {};
      }
      if (b < 0x20) return unexpected("a string character");
      if (b >= 0x80) {
        plain = false;
      } else if (b == '\\') {
        plain = false;
        ++pos_;
        if (pos_ >= s_.size()) return unexpected("an escape");
        switch (s_[pos_]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            break;
          case 'u':
            for (int i = 0; i < 4; ++i) {
              ++pos_;
              if (pos_ >= s_.size() || !text::isHexDigit(s_[pos_]))
                return unexpected("a hexadecimal digit");
            }
            break;
          default:
            return unexpected("an escape");
        }
      }
      ++pos_;
    }
  }

  std::string_view s_;
  std::vector<document::node>* nodes_;
  std::size_t pos_ = 0;
  std::vector<openContainer> open_;
};

}  // namespace

result<document> document::parse(std::string_view source) {
  auto storage = std::make_unique<value::storage>();
  storage->source = source;
  // A guess that avoids regrowth for typical documents; pages never written
  // are never touched.
  storage->nodes.reserve(source.size() / 16 + 1);
  reader<true> r(source, &storage->nodes);
  if (auto st = r.run(); !st) return std::unexpected(std::move(st.error()));
  return document(std::move(storage));
}

status document::validate(std::string_view source) {
  reader<false> r(source, nullptr);
  return r.run();
}

std::vector<std::string_view> arrayElements(std::string_view array) {
  std::vector<std::string_view> out;
  std::size_t pos = array.find('[');
  if (pos == std::string_view::npos) return out;
  ++pos;
  while (pos < array.size()) {
    while (pos < array.size() && (isSpace(array[pos]) || array[pos] == ',')) ++pos;
    if (pos >= array.size() || array[pos] == ']') break;
    const std::size_t end = valueEnd(array, pos);
    out.push_back(array.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace carve::json
