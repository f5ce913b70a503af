// A user's row: read by the users' part of the auth store, and behind a
// refresh token's own columns by its sessions' part.
#pragma once

#include "storage/auth_store.hpp"
#include "storage/sqlite.hpp"

namespace plumdial::storage {

// Reads id, email, password_hash, user_metadata, email_confirmed_at,
// last_sign_in_at, created_at and updated_at, in this order, from `first` on.
UserRecord read_user(const sqlite::Row &row, int first = 0);

} // namespace plumdial::storage
