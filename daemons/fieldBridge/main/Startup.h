#pragma once

namespace fieldbridge {

// Start-up in its fixed order; returns once everything runs on its own tasks (or ends the
// process with status 1 when a step fails).
void runStartup();

} // namespace fieldbridge
