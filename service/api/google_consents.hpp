// The Google consents this service started and has not finished, in memory.
//
// A consent goes through two hands. The browser comes back to the callback
// with Google's code and our `state`; that only proves someone finished
// Google's page, not that it was the person whose app asked (a consent link
// passed on to someone else would otherwise attach their Google calendar to
// the wrong account). So the callback exchanges nothing: it parks Google's
// code behind a fresh one-time code and hands that to the app through its
// link. The account is made only when the signed-in app posts that code
// with its bearer token and the verifier whose hash it sent at the start:
// same user, same app.
//
// Both stages are good for ten minutes and one use; a restart in between only
// means pressing "Add account" again. Each user holds a few pending consents
// at most (their own oldest give way), and all users together a bounded
// number, so one user's flood never evicts another's consent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plumdial::api {

inline constexpr std::size_t kMaxPendingConsentsPerUser = 5;
inline constexpr std::size_t kMaxPendingConsents = 1000;
inline constexpr std::int64_t kConsentSeconds = 600;

struct PendingConsent {
  std::string user_id;
  std::string verifier;      // ours, for Google's PKCE
  std::string app_challenge; // base64url(SHA-256(the app's verifier))
  std::int64_t expires_at = 0;
  std::string google_code; // once the browser came back
};

class GoogleConsents {
public:
  // A new consent; answers its state.
  std::string begin(const std::string &user_id, std::string verifier, std::string app_challenge, std::int64_t now);

  // The consent of that state, which leaves the state stage here whatever
  // comes of it.
  std::optional<PendingConsent> take_state(std::string_view state, std::int64_t now);

  // Parks a consent Google agreed to; answers the one-time code for the app.
  std::string park(PendingConsent consent, std::string google_code, std::int64_t now);

  // The parked consent of that code, spent here whatever comes of it.
  std::optional<PendingConsent> take_code(std::string_view code, std::int64_t now);

  // For tests: consents held (both stages), for one user or for all.
  std::size_t held(std::optional<std::string_view> user_id = std::nullopt);

private:
  using Entries = std::map<std::string, PendingConsent>;
  void make_room(const std::string &user_id, std::int64_t now);
  std::size_t held_locked(std::string_view user_id) const;
  std::string add(Entries &entries, PendingConsent consent);

  std::mutex mutex_;
  Entries by_state_;
  Entries by_code_;
};

} // namespace plumdial::api
