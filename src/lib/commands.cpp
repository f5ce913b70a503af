/*
 * Routes a page's call to its handler and decodes the handler's arguments. dispatch checks the
 * origin, the message's shape, the command name and the arguments' shape in that order, and the
 * first check that fails answers with an error and runs no handler. A handler then reads its keys
 * through Args, which remembers the first problem, so it can read them all and test ok() once
 * before acting.
 */
#include "commands.hpp"

#include <cmath>
#include <limits>

#include "config.hpp"

namespace plumdial {

using nlohmann::json;

namespace {
// Args::array returns a reference, so its failure paths need an array that outlives the call.
const json empty_array = json::array();
}

// Adding a name a second time replaces the earlier handler.
void CommandRegistry::add(std::string name, Handler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

void CommandRegistry::add_sync(std::string name, SyncHandler handler) {
  // Wraps the handler so that its return value is passed to the reply before dispatch returns.
  add(std::move(name), [handler = std::move(handler)](const json &args, Reply reply) { reply(handler(args)); });
}

void CommandRegistry::dispatch(std::string_view origin, const json &message, const Reply &reply) const {
  if (origin != config::app_origin) {
    reply(CommandError{"Plumdial’s commands are only available to its own page"});
    return;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply(CommandError{"Invalid command call: expected an object with a command name"});
    return;
  }
  const auto &name = message["cmd"].get_ref<const std::string &>();
  auto found = handlers_.find(name);
  if (found == handlers_.end()) {
    reply(CommandError{"Command not allowed: " + name});
    return;
  }
  // Static because args below binds by reference; a call without "args" is treated as one with an
  // empty object, so a missing key is reported by the command itself.
  static const json no_args = json::object();
  const json &args = message.contains("args") ? message["args"] : no_args;
  if (!args.is_object()) {
    reply(CommandError{"Invalid arguments for command " + name + ": expected an object"});
    return;
  }
  // args still points into the caller's message. A handler that answers later may keep its copy of
  // the reply, but must copy the values it needs.
  found->second(args, reply);
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto &[name, handler] : handlers_) out.push_back(name);
  return out;
}

// Keeps a reference to the JSON, not a copy: the object must outlive this reader.
Args::Args(std::string_view command, const json &args) : command_(command), args_(args) {}

const json *Args::find(std::string_view key) {
  if (!ok()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end()) {
    fail(key, "is missing");
    return nullptr;
  }
  return &*it;
}

void Args::fail(std::string_view key, std::string_view problem) {
  // An empty error_ is what ok() tests, so the first text stored stays.
  if (!ok()) return;
  error_ = "Invalid arguments for command " + command_ + ": key " + std::string(key) + " " + std::string(problem);
}

std::string Args::string(std::string_view key) {
  const json *v = find(key);
  if (!v) return {};
  if (!v->is_string()) {
    fail(key, "must be a string");
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> Args::nullable_string(std::string_view key) {
  const json *v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "must be a string or null");
    return std::nullopt;
  }
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  const json *v = find(key);
  if (!v) return false;
  if (!v->is_boolean()) {
    fail(key, "must be a boolean");
    return false;
  }
  return v->get<bool>();
}

double Args::number(std::string_view key) {
  const json *v = find(key);
  if (!v) return 0;
  if (!v->is_number()) {
    fail(key, "must be a number");
    return 0;
  }
  return v->get<double>();
}

std::int64_t Args::integer(std::string_view key) {
  const json *v = find(key);
  if (!v) return 0;
  auto decoded = strict_int64(*v);
  if (!decoded) {
    fail(key, "must be a whole number that fits 64 bits");
    return 0;
  }
  return *decoded;
}

const json &Args::array(std::string_view key) {
  const json *v = find(key);
  if (!v) return empty_array;
  if (!v->is_array()) {
    fail(key, "must be an array");
    return empty_array;
  }
  return *v;
}

std::optional<std::int64_t> strict_int64(const json &value) {
  if (value.is_number_integer()) {
    // Non-negative integers are parsed as unsigned, so 9223372036854775808 arrives here intact and
    // would turn negative in the conversion below; it is one above the limit and is refused.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  // The page's JSON writer prints whole doubles without a fraction, so a float here
  // always came from a number with a fraction or an exponent: refuse it.
  return std::nullopt;
}

} // namespace plumdial
