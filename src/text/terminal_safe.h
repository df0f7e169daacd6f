// Text made safe to show on a terminal.
//
// What the programs print holds text from outside: a model's commit messages,
// file names, the output of git and of the hunk tool, a reply that could not
// be read. A terminal acts on some characters instead of showing them: ESC
// starts sequences that set the window title, move the cursor or clear the
// screen; a carriage return or a backspace lets later text cover earlier
// text; C1 controls do what ESC sequences do; bidirectional overrides reorder
// what follows. Everything git-carve writes on standard output and standard
// error, and every line hunkle writes but its preview's JSON, passes through
// `terminalSafe`, which writes each such character as a visible escape, so
// that printed text is only ever shown, never acted on. (The preview must
// stay JSON: its writer escapes the same characters as `\uXXXX` instead,
// json::stringEscapes::terminal.)
//
// - line feed and tab pass unchanged;
// - every other C0 control (U+0000 to U+001F) and DEL (U+007F) becomes `\x`
//   and two lower-case hex digits: ESC is written "\x1b";
// - the C1 controls (U+0080 to U+009F, as UTF-8) and the bidirectional
//   overrides and isolates (U+202A to U+202E, U+2066 to U+2069) become `\u`
//   and four lower-case hex digits: U+202E is written "\u202e";
// - a byte that is not part of a valid UTF-8 sequence becomes `\x` and two
//   hex digits when it is 0x80 to 0x9f, which a terminal that reads bytes
//   takes for a C1 control (a lone 0x9b is CSI there): it is written "\x9b";
// - everything else passes unchanged, the other bytes that are not valid
//   UTF-8 included.
//
// A backslash passes as it is: the escapes make control characters visible,
// they are not meant to be read back.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace carve::text {

// `text` with every character that a terminal would act on written as a
// visible escape, as described above. Never fails.
std::string terminalSafe(std::string_view text);

// The number of bytes (0 to 3) at the end of `text` that begin a UTF-8
// sequence without its last bytes yet: bytes that what comes next could
// still complete into one character. A writer that gets its text in pieces
// holds them back, so that a character split between two writes is judged
// whole: terminalSafe(a) + terminalSafe(b) equals terminalSafe(a + b)
// whenever incompleteTail(a) is 0.
std::size_t incompleteTail(std::string_view text);

// A stream buffer that writes everything it is given through `terminalSafe`
// into `target`, at once: the only bytes it holds are an incomplete UTF-8
// sequence at the end of a write, which go out with the next write, or,
// judged byte by byte, when the buffer is destroyed. So its output is
// terminalSafe of all it was given, whatever the pieces, and the order of its
// writes and of writes straight into `target` is the order in which they were
// made. It has no put area: a character written alone (`<< '\n'`) must not
// wait behind a status line drawn straight onto `target`. Each write hands
// `target` its safe text in pieces of about a kilobyte or more, runs of
// unchanged text longer than that in one piece. A flush flushes `target`. A
// write that `target` refuses fails the stream's write.
class terminalSafeBuffer final : public std::streambuf {
 public:
  explicit terminalSafeBuffer(std::streambuf& target) : target_(target) {}
  ~terminalSafeBuffer() override;
  terminalSafeBuffer(const terminalSafeBuffer&) = delete;
  terminalSafeBuffer& operator=(const terminalSafeBuffer&) = delete;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes `piece` after the held bytes; false when `target` refused.
  bool write(std::string_view piece);

  std::streambuf& target_;
  std::string held_;  // an incomplete UTF-8 sequence from the last write
};

}  // namespace carve::text
