// hunkle's kept preview list (the file that maps short names to objects):
// a list kept and read back gives every object under its name; with one
// damage (a byte changed, dropped or added, or the end cut) a lookup finds
// the very object kept under that name or refuses, never another object or
// half of one; and any bytes at all are looked up without harm.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hunkle/state/kept_preview.h"
#include "hunkle_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::fuzz::require;
  using carve::hunkle::findKept;
  using carve::hunkle::keptObject;
  using carve::hunkle::lookup;
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  carve::testing::fakeFileSystem files;
  const std::string stateDir = "/repo/.git/hunkle", kept = stateDir + "/preview";
  const int mode = in.byte() % 3;

  if (mode == 0) {  // any bytes at all
    static_cast<void>(files.replaceFile(kept, in.rest()));
    require(carve::hunkle::firstName(files, stateDir, 3) >= 1, "names start at 1 or later");
    for (std::size_t name = 0; name < 8; ++name) static_cast<void>(findKept(files, stateDir, name));
    return 0;
  }

  // Paths hold no line feed, so no path can pass for a record.
  std::vector<keptObject> objects(in.byte() % 6);
  for (keptObject& o : objects) {
    o.path = std::string(in.text(24));
    std::erase(o.path, '\n');
    o.anchor = std::string(in.text(48));
    std::erase_if(o.anchor, [](char c) { return c == ' ' || c == '\n'; });
    if (o.anchor.empty()) o.anchor = "1";
    o.rows = std::string(in.text(48));
    o.stamp = std::string(in.text(16));
    std::erase_if(o.stamp, [](char c) { return c == ' ' || c == '\n' || c == '-'; });
  }
  const std::size_t first = 1 + (in.byte() * 7u) % 1200;
  if (!carve::hunkle::keepPreview(files, stateDir, first, objects)) return 0;
  const bool damage = mode == 2;
  if (damage)
    static_cast<void>(files.replaceFile(kept, carve::fuzz::damaged(*files.readFile(kept), in)));

  for (std::size_t name = first - 1; name <= first + objects.size(); ++name) {
    const lookup found = findKept(files, stateDir, name);
    const bool listed = name >= first && name - first < objects.size();
    if (found.result == lookup::outcome::found) {
      require(listed, "only a listed name is found");
      const keptObject& o = objects[name - first];
      require(found.object.path == o.path && found.object.anchor == o.anchor &&
                  found.object.rows == o.rows && found.object.stamp == o.stamp,
              "a name finds the object kept under it");
    } else if (listed) {
      require(damage, "an intact list finds every name it lists");
    }
    if (!damage && !listed)
      require(found.result == lookup::outcome::unknown, "an intact list knows its names");
  }
  return 0;
}
