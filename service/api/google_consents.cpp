/*
 * Keeps pending consents in two maps under random one-time keys, one map for each stage. A consent
 * enters by_state_ through begin, leaves it through take_state, and the caller hands it back to
 * park, which files it in by_code_ under a new key until take_code removes it. Between the two
 * stages neither map holds it. The public methods take mutex_, which is not recursive, so the
 * private helpers expect it held and must not call back into them.
 */
#include "api/google_consents.hpp"

#include <algorithm>

#include "common/crypto.hpp"

namespace plumdial::api {

namespace {

// The end is exclusive, as in take: a consent begun at 1000 expires at 1600 and is already gone at
// 1600.
void drop_expired(std::map<std::string, PendingConsent> &entries, std::int64_t now) {
  std::erase_if(entries, [now](const auto &entry) { return entry.second.expires_at <= now; });
}

std::optional<PendingConsent> take(std::map<std::string, PendingConsent> &entries, std::string_view key,
                                   std::int64_t now) {
  auto found = entries.find(std::string(key));
  if (found == entries.end()) return std::nullopt;
  auto consent = std::move(found->second);
  entries.erase(found);
  // Checked after the erase, so a key that comes too late is spent as well.
  if (consent.expires_at <= now) return std::nullopt;
  return consent;
}

} // namespace

// Must run before add, under the same lock: it leaves space for exactly one more entry.
void GoogleConsents::make_room(const std::string &user_id, std::int64_t now) {
  drop_expired(by_state_, now);
  drop_expired(by_code_, now);
  // The oldest of this user's own first; only when the whole table is full
  // does anyone else's give way, and that takes a thousand users' worth.
  const auto oldest_of = [this](auto keep) {
    std::pair<Entries *, Entries::iterator> oldest{nullptr, {}};
    for (auto *entries : {&by_state_, &by_code_}) {
      for (auto it = entries->begin(); it != entries->end(); ++it) {
        if (!keep(it->second)) continue;
        // Expiry stands in for age, since every entry gets the same lifetime when it is filed.
        if (!oldest.first || it->second.expires_at < oldest.second->second.expires_at) oldest = {entries, it};
      }
    }
    return oldest;
  };
  const auto mine = [&user_id](const PendingConsent &consent) { return consent.user_id == user_id; };
  // Stops at four, so the entry about to be added is the fifth. The count guarantees a match, so
  // the pointer from oldest_of is never null here.
  while (held_locked(user_id) >= kMaxPendingConsentsPerUser) {
    auto [entries, it] = oldest_of(mine);
    entries->erase(it);
  }
  while (by_state_.size() + by_code_.size() >= kMaxPendingConsents) {
    auto [entries, it] = oldest_of([](const PendingConsent &) { return true; });
    entries->erase(it);
  }
}

std::size_t GoogleConsents::held_locked(std::string_view user_id) const {
  const auto mine = [user_id](const auto &entry) { return entry.second.user_id == user_id; };
  return static_cast<std::size_t>(std::ranges::count_if(by_state_, mine) + std::ranges::count_if(by_code_, mine));
}

std::string GoogleConsents::add(Entries &entries, PendingConsent consent) {
  auto key = crypto::random_token(32);
  entries[key] = std::move(consent);
  return key;
}

std::string GoogleConsents::begin(const std::string &user_id, std::string verifier, std::string app_challenge,
                                  std::int64_t now) {
  std::lock_guard lock(mutex_);
  make_room(user_id, now);
  return add(by_state_, PendingConsent{.user_id = user_id,
                                       .verifier = std::move(verifier),
                                       .app_challenge = std::move(app_challenge),
                                       .expires_at = now + kConsentSeconds,
                                       .google_code = {}});
}

std::optional<PendingConsent> GoogleConsents::take_state(std::string_view state, std::int64_t now) {
  std::lock_guard lock(mutex_);
  return take(by_state_, state, now);
}

std::string GoogleConsents::park(PendingConsent consent, std::string google_code, std::int64_t now) {
  std::lock_guard lock(mutex_);
  make_room(consent.user_id, now);
  consent.google_code = std::move(google_code);
  // The time starts afresh: begun at 1000 and parked at 1500, the consent lasts until 2100.
  consent.expires_at = now + kConsentSeconds;
  return add(by_code_, std::move(consent));
}

std::optional<PendingConsent> GoogleConsents::take_code(std::string_view code, std::int64_t now) {
  std::lock_guard lock(mutex_);
  return take(by_code_, code, now);
}

// May include expired consents, because only make_room sweeps them out.
std::size_t GoogleConsents::held(std::optional<std::string_view> user_id) {
  std::lock_guard lock(mutex_);
  if (!user_id) return by_state_.size() + by_code_.size();
  return held_locked(*user_id);
}

} // namespace plumdial::api
