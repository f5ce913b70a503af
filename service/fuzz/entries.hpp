// The fuzzed entry points, one per input the service reads from outside: an
// iCalendar file, the repeat lines of a change, a change request's JSON, and
// a CalDAV server's WebDAV multistatus answer.
// libFuzzer drives them in the fuzz build (one LLVMFuzzerTestOneInput per
// target); the normal build replays the saved corpora and regressions
// through the same functions, so a fixed finding stays fixed.
//
// Each entry checks what must hold for any input, beyond not crashing: a
// result within the bounds, lines written back that read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plumdial::fuzz {

void ics_import(const std::uint8_t *data, std::size_t size);
void recurrence_lines(const std::uint8_t *data, std::size_t size);
void change_request(const std::uint8_t *data, std::size_t size);
void multistatus(const std::uint8_t *data, std::size_t size);

// A broken invariant: prints it and aborts, which both libFuzzer and the
// replay report as a finding.
[[noreturn]] void broken(std::string_view what);

} // namespace plumdial::fuzz
