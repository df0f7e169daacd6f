#include "platform/memory.h"

#include <malloc.h>

namespace carve::platform {

void returnLargeBuffersWhenFreed() {
  // A fixed threshold (the C library's default starting value) also turns
  // its dynamic adjustment off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace carve::platform
