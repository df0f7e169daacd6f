// hunkle: list the hunks of a git working tree and stage them exactly.
#include <iostream>

int main() {
  std::cerr << "hunkle: not yet implemented\n";
  return 1;
}
