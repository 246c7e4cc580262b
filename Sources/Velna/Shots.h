#pragma once
// The developer screenshot mode (VELNA_SHOTS): it replaces the normal launch work.

namespace Shots {
// Runs the mode inside the event loop and ends the process when done.
void run();
} // namespace Shots
