// git-carve: split the working tree's changes into logical commits.
#include <iostream>

int main() {
  std::cerr << "git-carve: not yet implemented\n";
  return 1;
}
