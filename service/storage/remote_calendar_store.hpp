// The part of the store that mirrors remote calendar accounts (CalDAV now,
// other providers through the same records later): the account's sealed
// credentials and sync state, each calendar's address and sync tokens, and
// which remote resource holds which event uid with which etag. The events
// themselves are ordinary rows of the calendar store, so the feed, the
// details and the change planner read mirrored calendars like local ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"
#include "common/result.hpp"

namespace plumdial::storage {

// What one user, and one account, can bring in: a server answering with
// thousands of calendars, or a user adding account after account, would
// otherwise grow the store and every feed without end.
inline constexpr std::size_t kMaxRemoteAccountsPerUser = 20;
inline constexpr std::size_t kMaxCalendarsPerAccount = 100;

struct RemoteAccount {
  std::string account_id; // "apple:<uuid>"
  std::string user_id;
  std::string email;
  std::string provider;   // "caldav" or "google"
  std::string server_url; // where discovery started
  std::string username;
  std::string sealed_secret;  // the password (or a provider's tokens), sealed with the service's key
  std::string home_url;       // the calendar home found by discovery
  std::int64_t synced_at = 0; // last sync attempt, Unix seconds
  std::string sync_error;     // the sentence for the feed; empty when the last sync worked
  // Syncs of the account that began and never ended, in a row: raised in
  // the store before each sync and set back to 0 after it (for the log: a
  // kill or a power cut, not only a crash, leaves it raised).
  int sync_running = 0;
  // Not synced by itself any more: a sync of it crashed the service.
  // Connecting the account again lifts it.
  bool quarantined = false;
  // The last sync that worked, Unix seconds; 0 before the first.
  std::int64_t synced_ok_at = 0;
};

struct RemoteCalendar {
  std::string calendar_id;
  std::string url;
  std::string name;
  std::string color; // CSS colour, or empty
  std::string access_role;
  std::string sync_token; // as of the last complete sync
  std::string ctag;
};

struct RemoteResource {
  std::string url;
  std::string uid; // empty: the resource holds no event we mirror
  std::string etag;
  // Made by a write of ours since the account's last complete sync. A server's
  // changes since our sync token may never mention such a resource, not even
  // once it is deleted there, so the next sync asks after it by name. Kept in
  // the store, so a restart before that sync doesn't leave a deleted event behind.
  bool made_here = false;
};

class RemoteCalendarStore {
public:
  virtual ~RemoteCalendarStore() = default;

  // Adds the account with its calendar account row; an account of the same
  // user, server and login is updated instead (new password, same id, and
  // syncing by itself again). Answers the id the account has; refuses a new
  // account past kMaxRemoteAccountsPerUser.
  virtual Result<std::string> save_remote_account(const RemoteAccount &account, std::int64_t now) = 0;
  // The user's remote accounts, or everyone's when no user is named.
  virtual Result<std::vector<RemoteAccount>> remote_accounts(std::optional<std::string_view> user_id) = 0;
  // Removes any account of the user but the local one, with its calendars,
  // mirrored events and credentials. False when the user has no such account.
  virtual Result<bool> remove_account(std::string_view user_id, std::string_view account_id) = 0;
  virtual Result<void> record_sync(std::string_view account_id, std::int64_t when, std::string_view error) = 0;
  // Durably marks a sync of the account as under way (or over), so that a
  // sync the service doesn't survive is known at the next start.
  virtual Result<void> mark_sync_running(std::string_view account_id, bool running) = 0;
  // Keeps the account from syncing by itself, with the feed's sentence,
  // until it is connected again.
  virtual Result<void> quarantine_account(std::string_view account_id, std::string_view error) = 0;
  // A complete sync asked after every resource made here: none waits any more.
  virtual Result<void> settle_made_here(std::string_view account_id) = 0;
  // A sync asked after these resources made here, and its tokens cover them.
  virtual Result<void> settle_resources(std::string_view account_id, std::string_view calendar_id,
                                        const std::vector<std::string> &urls) = 0;
  // Replaces the sealed credentials and nothing else: a provider that hands
  // out short-lived tokens keeps its newest one without a new sync.
  virtual Result<void> save_remote_secret(std::string_view account_id, std::string_view sealed_secret) = 0;

  virtual Result<std::vector<RemoteCalendar>> remote_calendars(std::string_view account_id) = 0;
  // Adds or updates the calendar (name, colour, access); keeps its tokens.
  virtual Result<void> save_remote_calendar(std::string_view account_id, const RemoteCalendar &calendar) = 0;
  virtual Result<void> remove_remote_calendar(std::string_view account_id, std::string_view calendar_id) = 0;
  virtual Result<void> save_sync_state(std::string_view account_id, std::string_view calendar_id,
                                       std::string_view sync_token, std::string_view ctag) = 0;

  virtual Result<std::vector<RemoteResource>> remote_resources(std::string_view account_id,
                                                               std::string_view calendar_id) = 0;
  // Makes the mirror hold what the resource holds now, in one transaction:
  // the rows of the uid the resource had and of the uid it has are replaced
  // by `events` (all of resource.uid). Rows that stay (same uid and
  // recurrence id) keep their ids, so feed ids survive a sync, and move to a
  // newer version, so an etag the client read before is refused.
  virtual Result<void> mirror_resource(std::string_view account_id, std::string_view calendar_id,
                                       const RemoteResource &resource,
                                       const std::vector<calendar::EventRecord> &events) = 0;
  // The resource is gone: its rows and its record go.
  virtual Result<void> forget_resource(std::string_view account_id, std::string_view calendar_id,
                                       std::string_view url) = 0;
  // Records where a uid lives after a write of our own (no rows change). A
  // resource once marked `made_here` stays so until the account is settled.
  virtual Result<void> save_resource(std::string_view account_id, std::string_view calendar_id,
                                     const RemoteResource &resource) = 0;
  virtual Result<void> drop_resource(std::string_view account_id, std::string_view calendar_id,
                                     std::string_view url) = 0;
};

} // namespace plumdial::storage
