// Process-wide memory tuning.
#pragma once

namespace carve::platform {

// Makes large buffers (the preview, the request, the answer) go back to the
// system as soon as they are freed. By default the C library raises its
// threshold for such buffers each time one is freed, and later buffers of
// the same size then stay resident after use; a run that holds the preview
// and the request text one after another would pay for both at once.
void returnLargeBuffersWhenFreed();

}  // namespace carve::platform
