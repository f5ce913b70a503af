// The meeting part of the SQLite store.
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

// RETURNING yields a row only when the insert took place, so the step itself is the answer: true
// for the first claim of a key, false while a row for it exists.
Result<bool> SqliteStore::claim_delivery(std::string_view key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto insert = statement("INSERT INTO meeting_deliveries (key, created_at) VALUES (?1, ?2)"
                          " ON CONFLICT (key) DO NOTHING RETURNING key");
  if (!insert) return insert.error();
  auto claimed = (*insert)->bind(1, key).bind(2, now).step();
  (*insert)->reset();
  return claimed;
}

// Once the row is gone, claim_delivery gives true for this key again.
Result<void> SqliteStore::release_delivery(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto remove = statement("DELETE FROM meeting_deliveries WHERE key = ?1");
  if (!remove) return remove.error();
  return (*remove)->bind(1, key).run();
}

} // namespace plumdial::storage
