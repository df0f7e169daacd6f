// The untracked files a run offers, each with its opening lines, so that a
// new file is seen and not only named.
//
// The files are those `git ls-files --others --exclude-standard` lists
// under the current directory, and the staged new files the run takes back,
// less those a run never offers: none at all in a repository that hides untracked files
// (status.showUntrackedFiles off), a nested repository, and a name the model
// could not be shown as it is (text/repo_path.h). Each is shown as
// "new file mode 100644" and its first lines ("+text"), at most
// `newFileLines` lines or `newFileBytes` bytes of it, and of all new files
// together at most `newFilesBytes` bytes, shared out fairly: a file that
// shows little takes what it shows, the others an even share of the rest,
// so each file shows its opening lines (never less than `newFileLeast`
// bytes' worth while the room lasts; past that a file is shown by its name
// and size alone). Shown by name and size only, whatever is left:
//   - a binary file (a NUL byte in its first 8000 bytes, as git decides);
//   - a file whose text is not UTF-8;
//   - a file with the `-diff` (or `binary`) attribute;
//   - a file over `newFileShownSize` bytes;
//   - a file whose name marks a key or a secret: `.env*`,
//     `*.pem`, `*.key`, `*.p12`, `*.pfx`, `*.jks`, `*.keystore`, `*.kdbx`,
//     `id_rsa*`, `id_dsa*`, `id_ecdsa*`, `id_ed25519*`, `.netrc`, `.pgpass`,
//     `.htpasswd`, and `credentials*`, `secret*` or `secrets*` (any case).
// A symbolic link is shown as one. Nothing of a file is read beyond what is
// shown and the 8000 bytes that decide whether it is binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

inline constexpr std::size_t newFileLines = 40;
inline constexpr std::size_t newFileBytes = 2048;
inline constexpr std::size_t newFilesBytes = 10 * 1024;
inline constexpr std::size_t newFileLeast = 256;
inline constexpr std::uint64_t newFileShownSize = 1024 * 1024;

struct newFile {
  std::string path;  // repository path
  std::string diff;  // what is shown of it, rows ending in line feeds
};

// The untracked paths under the current directory that a run offers, as
// `git ls-files --others --exclude-standard` lists them, less nested
// repositories and names the model could not be shown. Fails with a git
// command's error.
result<std::vector<std::string>> offeredUntracked(const gitRepo& git);

// The new files `paths` (from offeredUntracked, less any the run does not
// offer), by path, with what is shown of each. Fails with a git command's
// error.
result<std::vector<newFile>> listNewFiles(const gitRepo& git, std::vector<std::string> paths);

// Whether the repository hides untracked files (status.showUntrackedFiles
// set to no, false, off or 0), as a home folder kept in git does. A failing
// git counts as "not hidden".
bool untrackedFilesHidden(const gitRepo& git);

// Whether the file name (the last element of a path) marks a key or a
// secret, by the list above.
bool namesASecret(std::string_view name);

}  // namespace carve::hunkle
