#pragma once
// JavaScriptCore runs the page's code on three tiers: an interpreter, a baseline JIT and an
// optimising JIT (DFG, with FTL on top of it). The optimising tier recompiles the hot parts
// of the UI's framework while the window starts and keeps the compiled code and its
// profiles: about 25 MiB more in the web process, for code that runs in short bursts (a
// render, a feed) where the baseline JIT already answers within the frame. The shell
// leaves that tier off unless JavaScriptCore's own variable says what the user wants.
namespace plumdial {

inline constexpr const char* kOptimisingJitVariable = "JSC_useDFGJIT";

// True when the shell should set the variable to "false": it is unset or empty.
bool should_turn_off_optimising_jit(const char* current_value);

}  // namespace plumdial
