#pragma once
// Replaces a file as a whole: the bytes go to a temporary file in the same directory,
// which is synced and renamed over the target. A failure leaves the old file as it was,
// so a power loss never leaves a torn key file.

#include <cstddef>

namespace keysmith {

bool ReplaceFileContent(const char* path, const void* data, size_t length, unsigned forcedMode = 0);

} // namespace keysmith
