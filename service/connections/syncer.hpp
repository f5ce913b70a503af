// Keeps remote accounts' mirrors fresh without ever making a reader wait:
// one background thread syncs the accounts that are queued — by a feed
// request that finds an account stale, by the periodic pass, or after a
// write the server refused — one at a time.
//
// Writes and syncs of one account take its lock, so a sync never mirrors a
// resource halfway through our own write of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <deque>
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
};

class Syncer {
public:
  Syncer(storage::RemoteCalendarStore &store, std::string seal_key, ConnectorFactory factory, SyncSettings settings);
  ~Syncer();
  Syncer(const Syncer &) = delete;
  Syncer &operator=(const Syncer &) = delete;

  void start();
  void stop();

  // For the feed: queues every stale account of the user and answers the
  // error sentences of those whose last sync failed. Reads the store only.
  std::vector<std::string> errors_for(std::string_view user_id);

  // Syncs the account now on the calling thread; records the outcome.
  std::optional<Failure> sync_now(const std::string &account_id);
  // The same, for a caller that already holds the account's lock.
  std::optional<Failure> sync_locked(const storage::RemoteAccount &account);
  void queue(const std::string &account_id);

  // Runs before each sync of an account, with its lock held (the remote
  // writes send what they have waiting); a failure stops the sync with it.
  using BeforeSync = std::function<std::optional<Failure>(const storage::RemoteAccount &, Connector &)>;
  void set_before_sync(BeforeSync before) { before_sync_ = std::move(before); }

  std::unique_ptr<Connector> connector_for(const storage::RemoteAccount &account);
  std::mutex &account_lock(const std::string &account_id);
  const std::string &seal_key() const { return seal_key_; }

private:
  void run();
  static std::int64_t now();

  storage::RemoteCalendarStore &store_;
  std::string seal_key_;
  ConnectorFactory factory_;
  SyncSettings settings_;
  BeforeSync before_sync_;

  std::mutex locks_mutex_;
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;

  std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::set<std::string> queued_;
  bool stopping_ = false;
  std::thread worker_;
};

} // namespace plumdial::connections
