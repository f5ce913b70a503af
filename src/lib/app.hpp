#pragma once

namespace plumdial {

// The process entry: builds the application, runs its event loop and answers the exit
// status when the loop ends (or restarts the process when asked to).
int run(int argc, char **argv);

} // namespace plumdial
