// Repository paths as text: git's quoted form and lexical cleaning, shared by
// git-carve and hunkle so that both read a name git prints, and both clean a
// path the user gives, in exactly the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carve::text {

// The real bytes of a name in git's C-quoted form: text that begins and ends
// with a double quote and holds the escapes \a \b \t \n \v \f \r \" \\ and
// three octal digits. nullopt when `quoted` is not such a form or does not
// decode cleanly (an unknown or cut-short escape, a bare quote inside, a NUL
// byte or a value above 0377, none of which git prints).
std::optional<std::string> decodeQuotedPath(std::string_view quoted);

// Whether `text` has the shape of a quoted name: a double quote at each end.
bool looksQuoted(std::string_view text);

// The path lexically cleaned, without trimming: empty, "." and removable ".."
// elements dropped, separators single, no trailing `/` but on the root, ".."
// never climbing above a leading `/`. An empty result is ".". A relative
// path that climbs above its start keeps its leading ".." elements.
std::string cleanPath(std::string_view path);

// The normal form in which repository paths are compared: the path trimmed
// of white space, then lexically cleaned. Never empty.
std::string normalizeRepoPath(std::string_view path);

// Why a path cannot be shown to the model under its own name: white space at
// an end (the names a plan gives back are trimmed, so " notes.txt" would name
// "notes.txt") or bytes that are not UTF-8 (the model would see U+FFFD and
// give back another name). nullopt when it can.
enum class unshownName { whiteSpaceAtEnd, notUTF8 };
std::optional<unshownName> whyNameUnshown(std::string_view path);

}  // namespace carve::text
