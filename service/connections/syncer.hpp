// Keeps remote accounts' mirrors fresh without ever making a reader wait:
// a small pool of background workers syncs the accounts that are queued —
// by a feed request that finds an account stale, by the periodic pass, or
// after a write the server refused.
//
// Fair across users: a user's accounts wait in that user's own line, the
// workers take the users in turn, and one user has at most one account
// syncing at a time, so a slow server (or many accounts) of one user holds
// one worker and never another user's sync. Each sync has a deadline,
// checked between its requests.
//
// A sync holds its account's lock only for its own store steps: it asks the
// server without it, then applies what it found under the lock, leaving out
// what a write of ours changed meanwhile. A write holds the lock for its
// whole exchange with the server, so a sync never mirrors a resource halfway
// through our own write of it, and a write waits for a sync's store step at
// most, never for its requests.
//
// A sync that crashed the service (see crash_record.hpp) names its account;
// at the next start that account is set aside — not synced by itself again
// until it is connected anew — so what its server sends can't take the
// service down on every start. A kill or a power cut during a sync sets
// nothing aside: the account simply syncs again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connections/connector.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::connections {

// Makes the connector for an account, given its unsealed password.
using ConnectorFactory =
    std::function<std::unique_ptr<Connector>(const storage::RemoteAccount &account, const std::string &password)>;

struct SyncSettings {
  // An account older than this is synced when a feed asks for it.
  std::chrono::seconds stale_after{60};
  // Every account is synced at least this often.
  std::chrono::seconds period{300};
  // Accounts syncing at once, each of another user.
  std::size_t workers = 4;
  // A sync past this asks nothing more of its server (each request has
  // its own timeout too).
  std::chrono::seconds account_deadline{120};
  // How long a change waits for its account before it gives up.
  std::chrono::seconds write_deadline{20};
  // Where a crash during a sync names its account; empty: nowhere.
  std::filesystem::path crash_record;
};

class Syncer {
public:
  Syncer(storage::RemoteCalendarStore &store, std::string seal_key, ConnectorFactory factory, SyncSettings settings);
  ~Syncer();
  Syncer(const Syncer &) = delete;
  Syncer &operator=(const Syncer &) = delete;

  // Sets aside the accounts whose sync didn't end (see above), then starts
  // the workers.
  void start();
  void stop();

  // For the feed: queues every stale account of the user and answers the
  // error sentences of those whose last sync failed. Reads the store only.
  std::vector<std::string> errors_for(std::string_view user_id);

  // Syncs the account now on the calling thread; records the outcome. Waits
  // for a sync of the same account already under way.
  Outcome<void> sync_now(const std::string &account_id);
  // The same, for a caller that holds the account's lock; while another
  // sync of the account is under way, it is queued for after it instead.
  Outcome<void> sync_locked(const storage::RemoteAccount &account);
  void queue(const storage::RemoteAccount &account);

  // Finds the account's calendar home on a thread of its own, waiting for
  // it no longer than `within`: nothing when the server took longer.
  std::optional<Outcome<Discovery>> discover(const storage::RemoteAccount &account, std::chrono::milliseconds within);
  // Syncs the account on a thread of its own, waiting for it no longer than
  // `within`; false when it goes on past that (it records its outcome as
  // any sync does).
  bool sync_within(const std::string &account_id, std::chrono::milliseconds within);

  // Runs before each sync of an account, with its lock held (the remote
  // writes send what they have waiting); a failure stops the sync with it.
  using BeforeSync = std::function<Outcome<void>(const storage::RemoteAccount &, Connector &)>;
  void set_before_sync(BeforeSync before) { before_sync_ = std::move(before); }

  // Runs `work` on a thread of its own and waits for it up to `within`;
  // a thread that outlives the wait is joined later, at the latest by
  // stop(). False when it goes on past that, or never started because too
  // many earlier ones still wait for their servers.
  bool run_bounded(std::function<void()> work, std::chrono::milliseconds within);

  std::unique_ptr<Connector> connector_for(const storage::RemoteAccount &account);
  // Held by a write for its whole exchange with the server, by a sync for
  // its store steps, and by the account's removal.
  std::timed_mutex &account_lock(const std::string &account_id);
  std::chrono::seconds write_deadline() const { return settings_.write_deadline; }
  const std::string &seal_key() const { return seal_key_; }

private:
  struct Errand;

  void run_clock();
  void run_worker();
  // The next account to sync, from the first user in turn with none syncing.
  bool take_turn(std::string &user_id, std::string &account_id);
  Outcome<void> sync_once(const storage::RemoteAccount &account, bool holds_lock);
  std::mutex &sync_lock(const std::string &account_id);
  static std::int64_t now();

  storage::RemoteCalendarStore &store_;
  std::string seal_key_;
  ConnectorFactory factory_;
  SyncSettings settings_;
  BeforeSync before_sync_;

  std::mutex locks_mutex_;
  std::map<std::string, std::unique_ptr<std::timed_mutex>> locks_;
  // One sync of an account at a time: held for the whole sync.
  std::map<std::string, std::unique_ptr<std::mutex>> sync_locks_;

  std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::deque<std::string>> waiting_; // user id → account ids, in order
  std::deque<std::string> turns_;                          // users with accounts waiting, next first
  std::set<std::string> queued_;                           // account ids waiting
  std::set<std::string> busy_users_;                       // users with a sync under way
  bool stopping_ = false;
  std::thread clock_;
  std::vector<std::thread> workers_;

  std::mutex errands_mutex_;
  std::vector<std::shared_ptr<Errand>> errands_;
};

} // namespace plumdial::connections
