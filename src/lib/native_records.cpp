/*
 * Turns the JSON arguments of two sync commands into vectors of records, and writes reminders back
 * out as JSON. Each decoder fetches its array through list, reads the records in order with a
 * RecordReader that holds on to the first error, and applies the native limits once the whole list
 * has the right shape. A wrong type in record 5 is therefore reported even when record 0 has an
 * overlong title. Both kinds of refusal travel back as a DecodeFailure.
 */
#include "native_records.hpp"

#include <cmath>

#include "commands.hpp"

namespace plumdial {

using nlohmann::json;

namespace {

// Reads one record of an array, failing with the same wording as `Args`.
class RecordReader {
public:
  RecordReader(std::string command, std::string key) : command_(std::move(command)), key_(std::move(key)) {}

  // Call this before the field readers for each record: it sets the record they look in and the
  // prefix, such as reminders[3], that their errors carry. Only a pointer is kept, so the record
  // must stay alive while its fields are read.
  bool object(const json &record, std::size_t index) {
    where_ = key_ + "[" + std::to_string(index) + "]";
    if (!record.is_object()) return fail("", "must be an object");
    record_ = &record;
    return true;
  }

  const json *member(std::string_view name) {
    // After a failure no further lookups happen. This also keeps record_ from being dereferenced
    // while still null, when the very first record isn't an object.
    if (!ok()) return nullptr;
    auto it = record_->find(name);
    if (it == record_->end()) {
      fail(name, "is missing");
      return nullptr;
    }
    return &*it;
  }

  std::string string(std::string_view name) {
    const json *v = member(name);
    if (!v) return {};
    // The comma records the error and then yields an empty placeholder, so callers must check ok()
    // before using what they read.
    if (!v->is_string()) return fail(name, "must be a string"), std::string();
    return v->get<std::string>();
  }

  double number(std::string_view name) {
    const json *v = member(name);
    if (!v) return 0;
    if (!v->is_number()) return fail(name, "must be a number"), 0;
    return v->get<double>();
  }

  std::int64_t integer(std::string_view name) {
    const json *v = member(name);
    if (!v) return 0;
    auto value = strict_int64(*v);
    if (!value) return fail(name, "must be a whole number that fits 64 bits"), 0;
    return *value;
  }

  bool fail(std::string_view name, std::string_view problem) {
    // The first failure wins; later ones leave its text alone.
    if (ok()) {
      error_ = "Invalid arguments for command " + command_ + ": key " + where_;
      if (!name.empty()) error_ += "." + std::string(name);
      error_ += " " + std::string(problem);
    }
    return false;
  }

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

private:
  std::string command_, key_, where_;
  const json *record_ = nullptr;
  std::string error_;
};

// The list itself, under `key`, as an array.
Result<const json *, DecodeFailure> list(const json &args, std::string_view command, std::string_view key) {
  Args reader(command, args);
  const json &items = reader.array(key);
  if (!reader.ok()) return DecodeFailure{reader.error()};
  // A pointer, not a copy: args has to outlive the walk over the list.
  return &items;
}

} // namespace

Result<std::vector<Reminder>, DecodeFailure> decode_reminders(const json &args) {
  auto listed = list(args, "sync_reminders", "reminders");
  if (!listed) return listed.error();
  const json *items = *listed;
  RecordReader reader("sync_reminders", "reminders");
  std::vector<Reminder> out;
  // The cap bounds only the memory reserved up front. A longer list is still decoded in full and
  // refused by the size check below.
  out.reserve(std::min(items->size(), max_records + 1));
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!reader.object((*items)[i], i)) break;
    // Braced initialisers run left to right, so with several bad keys the error names the first in
    // this order.
    Reminder r{reader.string("id"), reader.string("title"), reader.string("body"), reader.number("fireAt")};
    if (!reader.ok()) break;
    out.push_back(std::move(r));
  }
  if (!reader.ok()) return DecodeFailure{reader.error()};

  if (out.size() > max_records) return DecodeFailure{invalid_reminders};
  // Sizes count bytes, not characters, and each limit is itself allowed: a title of 1200 passes,
  // 1201 doesn't.
  for (const auto &r : out)
    if (r.id.size() > 2048 || r.title.size() > 1200 || r.body.size() > 4096 || !std::isfinite(r.fire_at))
      return DecodeFailure{invalid_reminders};
  return out;
}

Result<std::vector<menu_bar::MenuBarEvent>, DecodeFailure> decode_menu_bar_events(const json &args) {
  auto listed = list(args, "sync_menu_bar", "events");
  if (!listed) return listed.error();
  const json *items = *listed;
  RecordReader reader("sync_menu_bar", "events");
  std::vector<menu_bar::MenuBarEvent> out;
  out.reserve(std::min(items->size(), max_records + 1));
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!reader.object((*items)[i], i)) break;
    menu_bar::MenuBarEvent e{reader.string("id"), reader.string("title"), reader.integer("start"),
                             reader.integer("end"), reader.string("color")};
    if (!reader.ok()) break;
    out.push_back(std::move(e));
  }
  if (!reader.ok()) return DecodeFailure{reader.error()};

  if (out.size() > max_records) return DecodeFailure{invalid_menu_bar_events};
  // An event needs a positive length, so 100 to 100 is refused.
  for (const auto &e : out)
    if (e.start >= e.end || e.title.size() > 4096 || e.color.size() > 32) return DecodeFailure{invalid_menu_bar_events};
  return out;
}

std::string encode_reminders(const std::vector<Reminder> &reminders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto &r : reminders)
    list.push_back({{"id", r.id}, {"title", r.title}, {"body", r.body}, {"fireAt", r.fire_at}});
  // An indent of -1 puts everything on one line; the strict handler throws on invalid UTF-8
  // instead of replacing it.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

} // namespace plumdial
