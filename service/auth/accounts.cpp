/*
 * Turns an address and password into a user record, either by creating one or by checking one that
 * exists. Both paths spend the client's rate limit first, then refuse malformed input, and only
 * then reach the password hasher and the store. Failures come back as values, with a full hasher
 * reported as busy and a failing store as a storage failure. The order of the steps is part of the
 * contract, because it decides what a caller can learn from an answer or its timing.
 */
#include "auth/accounts.hpp"

#include "auth/credentials.hpp"
#include "auth/crypto.hpp"

namespace plumdial::auth {

Result<std::string, AuthError> checked_email(std::string_view email) {
  // The raw text is measured before normalising, so very long input costs no further work; the 64
  // bytes of slack leave the exact judgement to plausible_email.
  if (email.size() > kMaxEmailLength + 64) {
    return bad_request(codes::kValidationFailed, "Email address is too long");
  }
  auto normalized = normalize_email(email);
  if (!plausible_email(normalized)) {
    return bad_request(codes::kEmailAddressInvalid, "Unable to validate email address: invalid format");
  }
  return normalized;
}

std::variant<storage::UserRecord, AlreadyRegistered, AuthError>
create_account(AuthService &service, const http::Request &request, const NewAccount &account) {
  if (auto refused = service.limit(service.limiter().limits().sign_up_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    return refused.error();
  }
  auto email = checked_email(account.email);
  if (auto *error = std::get_if<AuthError>(&email)) return *error;
  if (auto weak = service.check_new_password(account.password); !weak) return weak.error();
  // The limit applies to the serialised form, the same text that is stored below.
  if (!account.metadata.is_object() || account.metadata.dump().size() > kMaxMetadataBytes) {
    return bad_request(codes::kValidationFailed, "User metadata must be a JSON object of at most 2 KiB");
  }

  // Hashing comes before the lookup so that a taken address answers in the
  // same time as a new one.
  auto hash = service.hasher().hash(account.password);
  if (!hash) return hasher_busy();
  auto existing = service.store().user_by_email(std::get<std::string>(email));
  if (!existing) return storage_failure(existing.error().message);
  if (*existing) return AlreadyRegistered{**existing};

  const auto now = service.now();
  storage::UserRecord user{crypto::random_uuid(),
                           std::get<std::string>(email),
                           std::move(*hash),
                           account.metadata.dump(),
                           account.confirmed ? std::optional<std::int64_t>(now) : std::nullopt,
                           std::nullopt,
                           now,
                           now};
  auto created = service.store().create_user(user);
  if (!created) return storage_failure(created.error().message);
  // Two layers: an error means the store failed, while false means the address was already taken.
  if (!*created) {
    // Another request took the address while this one was hashing.
    auto winner = service.store().user_by_email(user.email);
    if (!winner || !*winner) return storage_failure("a taken address vanished");
    return AlreadyRegistered{**winner};
  }
  return user;
}

Result<storage::UserRecord, AuthError> check_password(AuthService &service, const http::Request &request,
                                                      std::string_view email, std::string_view password) {
  const auto &limits = service.limiter().limits();
  if (auto refused = service.limit(limits.sign_in_per_client, request.remote_address, codes::kOverRequestRateLimit);
      !refused) {
    return refused.error();
  }
  if (email.size() > kMaxEmailLength + 64) {
    return bad_request(codes::kValidationFailed, "Email address is too long");
  }
  if (password_too_long(password)) {
    return bad_request(codes::kValidationFailed, kPasswordTooLong);
  }
  const auto normalized = normalize_email(email);
  // Counted on the normalised address, so spelling variants that normalise alike share one
  // allowance.
  if (auto refused = service.limit(limits.sign_in_per_email, normalized, codes::kOverRequestRateLimit); !refused) {
    return refused.error();
  }

  auto found = service.store().user_by_email(normalized);
  if (!found) return storage_failure(found.error().message);
  // Stays empty for an unknown address, and verify runs all the same, so that case takes as long
  // as a wrong password. The dereferences of *found below rely on verify never answering Match
  // without a stored hash.
  std::optional<std::string> stored;
  if (*found) stored = (*found)->password_hash;
  switch (service.hasher().verify(password, stored)) {
  case PasswordHasher::Outcome::Busy: return hasher_busy();
  case PasswordHasher::Outcome::Mismatch: return invalid_credentials();
  case PasswordHasher::Outcome::Match: break;
  }
  if (!(*found)->email_confirmed_at) {
    return bad_request(codes::kEmailNotConfirmed, "Email not confirmed");
  }
  return **found;
}

} // namespace plumdial::auth
