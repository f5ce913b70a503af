// What the service keeps, as the rest of the service sees it. The interface
// names what callers need, never how SQL does it, so that a PostgreSQL backend
// can stand behind it for a hosted, multi-user deployment. Every operation may
// be called from any request thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace plumdial::storage {

class Store {
public:
  virtual ~Store() = default;

  // The service's own bookkeeping, written once when the store is created:
  // "instance_id" (a random UUID naming this installation) and "created_at".
  virtual Result<std::optional<std::string>> service_meta(std::string_view key) = 0;
};

} // namespace plumdial::storage
