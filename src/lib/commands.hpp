#pragma once
// The page reaches native code only through this registry. What is registered is the
// allow-list: a name that is not in it is refused before any argument is looked at.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace plumdial {

// The sentence a command fails with; the page receives it as the call's error.
struct CommandError {
  std::string message;
};

// What a command answers the page: a JSON value (null for a command without one) or its error.
using CommandResult = Result<nlohmann::json, CommandError>;

// The answer of a command that has no value to give.
inline CommandResult no_value() { return nlohmann::json(nullptr); }

using Reply = std::function<void(CommandResult)>;
// A handler answers exactly once, now or later (asynchronous commands keep the reply).
using Handler = std::function<void(const nlohmann::json &args, Reply reply)>;
using SyncHandler = std::function<CommandResult(const nlohmann::json &args)>;

class CommandRegistry {
public:
  void add(std::string name, Handler handler);
  void add_sync(std::string name, SyncHandler handler);

  // `origin` is the origin of the page that sent the call; only the app's own origin may call.
  void dispatch(std::string_view origin, const nlohmann::json &message, const Reply &reply) const;

  std::vector<std::string> names() const;

private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Strict decoding of a command's arguments. The first problem wins and is kept as the
// bridge's own argument error; later reads then return defaults and are ignored.
class Args {
public:
  Args(std::string_view command, const nlohmann::json &args);

  std::string string(std::string_view key);
  std::optional<std::string> nullable_string(std::string_view key);
  bool boolean(std::string_view key);
  double number(std::string_view key);
  std::int64_t integer(std::string_view key);
  const nlohmann::json &array(std::string_view key);

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  CommandError failure() const { return {error_}; }

private:
  const nlohmann::json *find(std::string_view key);
  void fail(std::string_view key, std::string_view problem);

  std::string command_;
  const nlohmann::json &args_;
  std::string error_;
};

// Decodes an integer member of a record: any JSON integer that fits a signed 64-bit value.
// A number with a fraction, or one out of range, is a decoding error.
std::optional<std::int64_t> strict_int64(const nlohmann::json &value);

} // namespace plumdial
