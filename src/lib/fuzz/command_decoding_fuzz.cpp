// libFuzzer target: whatever bytes the page sends as a command call, decoding either
// yields records within the native limits or a failure text; it never crashes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "commands.hpp"
#include "config.hpp"
#include "native_records.hpp"

using nlohmann::json;

namespace {

void check_reminders(const json &args) {
  auto decoded = plumdial::decode_reminders(args);
  if (decoded) {
    if (decoded->size() > plumdial::max_records) std::abort();
    for (const auto &r : *decoded)
      if (r.id.size() > 2048 || r.title.size() > 1200 || r.body.size() > 4096 || !std::isfinite(r.fire_at))
        std::abort();
    try {
      // Decoded text came from parsed JSON, so it is valid UTF-8 and must encode again.
      auto text = plumdial::encode_reminders(*decoded);
      if (!json::accept(text)) std::abort();
    } catch (const json::exception &) {
      std::abort();
    }
  } else if (decoded.error().message.empty()) {
    std::abort();
  }
}

void check_events(const json &args) {
  auto decoded = plumdial::decode_menu_bar_events(args);
  if (decoded) {
    for (const auto &e : *decoded)
      if (e.start >= e.end || e.title.size() > 4096 || e.color.size() > 32) std::abort();
  } else if (decoded.error().message.empty()) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const json message = json::parse(data, data + size, nullptr, false);
  if (message.is_discarded()) return 0;

  plumdial::CommandRegistry registry;
  registry.add_sync("sync_reminders", [](const json &args) {
    check_reminders(args);
    return plumdial::no_value();
  });
  registry.add_sync("sync_menu_bar", [](const json &args) {
    check_events(args);
    return plumdial::no_value();
  });
  registry.add_sync("set_menu_bar_visible", [](const json &raw) -> plumdial::CommandResult {
    plumdial::Args args("set_menu_bar_visible", raw);
    args.boolean("visible");
    if (!args.ok()) return args.failure();
    return plumdial::no_value();
  });
  int replies = 0;
  registry.dispatch(plumdial::config::app_origin, message, [&](const plumdial::CommandResult &) { ++replies; });
  if (replies != 1) std::abort();

  // The argument object alone, as each decoder sees it.
  if (message.is_object()) {
    check_reminders(message);
    check_events(message);
  }
  return 0;
}
