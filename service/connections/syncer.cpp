/*
 * Drives account syncs from two sources. queue(), called by the clock thread's periodic pass and
 * by feed requests, fills per-user lines that the workers empty through take_turn() into
 * sync_now(); run_bounded() instead puts a single job on its own thread for a caller that waits a
 * limited time. Both routes end in sync_once(), which marks the account, runs the before-sync
 * hook, calls sync_account() and records the result. An account's sync lock is taken before its
 * account lock, and queue state changes only under queue_mutex_. stop() joins every thread started
 * here, so the jobs may use the Syncer until then.
 */
#include "connections/syncer.hpp"

#include <algorithm>

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/account_names.hpp"
#include "connections/crash_record.hpp"
#include "connections/sync.hpp"
#include "connections/texts.hpp"

namespace plumdial::connections {

namespace {

// Errands still asking a server after their request gave up waiting; each
// ends with its requests' timeouts. Past this, new ones are refused.
constexpr std::size_t kMaxLingeringErrands = 16;

} // namespace

// Shared by the waiting caller, the errand's own thread and errands_, so the mutex and condition
// stay alive whoever leaves first. The thread must be joined before the last owner lets go:
// destroying a joinable std::thread ends the process.
struct Syncer::Errand {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread thread;
};

Syncer::Syncer(storage::RemoteCalendarStore &store, std::string seal_key, ConnectorFactory factory,
               SyncSettings settings)
    : store_(store), seal_key_(std::move(seal_key)), factory_(std::move(factory)), settings_(settings) {
  // With 0 workers, accounts would queue up and never be taken.
  settings_.workers = std::max<std::size_t>(settings_.workers, 1);
}

Syncer::~Syncer() { stop(); }

void Syncer::start() {
  // A second start() while running does nothing; after stop() the clock is no longer joinable, so
  // starting again works.
  if (clock_.joinable()) return;
  if (auto accounts = store_.remote_accounts(std::nullopt)) {
    const auto crashed =
        settings_.crash_record.empty() ? std::vector<std::string>{} : take_crash_record(settings_.crash_record);
    for (const auto &a : *accounts) {
      if (a.quarantined) continue;
      if (std::ranges::find(crashed, a.account_id) == crashed.end()) {
        // Killed, or a power cut: an ordinary sync that simply runs again.
        if (a.sync_running > 0) log_line("account " + a.account_id + " was syncing when the service stopped");
        continue;
      }
      log_line("the service crashed syncing account " + a.account_id + "; it syncs again once reconnected");
      // Done before any thread starts, since the clock's first pass comes at once and would
      // otherwise queue this account. The sentence is kept with the account for the feed to show.
      if (auto done = store_.quarantine_account(a.account_id, texts::sync_stopped(a.email)); !done) {
        log_line("couldn’t set an account aside: " + done.error().message);
      }
    }
  } else {
    log_line("couldn’t read remote accounts: " + accounts.error().message);
  }
  if (!settings_.crash_record.empty() && !install_crash_record(settings_.crash_record)) {
    log_line("couldn’t open " + settings_.crash_record.string() +
             ": a crash while syncing won’t be traced to its account");
  }
  {
    // Reset before the threads exist, or after an earlier stop() they would return at once.
    // Accounts queued before start() are still in line.
    std::lock_guard lock(queue_mutex_);
    stopping_ = false;
  }
  clock_ = std::thread([this] { run_clock(); });
  for (std::size_t i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { run_worker(); });
}

void Syncer::stop() {
  {
    std::lock_guard lock(queue_mutex_);
    // Set under the mutex so that a thread between checking its predicate and going to sleep can't
    // miss the wake-up. Workers finish the sync they are in before they end, so stop() can take as
    // long as that sync.
    stopping_ = true;
  }
  wake_.notify_all();
  if (clock_.joinable()) clock_.join();
  for (auto &w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
  std::vector<std::shared_ptr<Errand>> errands;
  {
    std::lock_guard lock(errands_mutex_);
    // Swapped out so that the joins, which may wait for a server, don't hold errands_mutex_.
    errands.swap(errands_);
  }
  for (auto &e : errands) {
    if (e->thread.joinable()) e->thread.join();
  }
}

// Wall-clock seconds, because synced_at is stored and compared across restarts; deadlines and
// waits use the steady clock instead.
std::int64_t Syncer::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Creates the lock on first use and returns it unlocked. Entries are never erased and the mutex
// sits behind a pointer, so the reference stays valid after locks_mutex_ is released.
std::timed_mutex &Syncer::account_lock(const std::string &account_id) {
  std::lock_guard lock(locks_mutex_);
  auto &slot = locks_[account_id];
  if (!slot) slot = std::make_unique<std::timed_mutex>();
  return *slot;
}

std::mutex &Syncer::sync_lock(const std::string &account_id) {
  std::lock_guard lock(locks_mutex_);
  auto &slot = sync_locks_[account_id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Answers null when the password can't be unsealed; callers turn that into an Unauthorized
// failure.
std::unique_ptr<Connector> Syncer::connector_for(const storage::RemoteAccount &account) {
  auto password = crypto::unseal(seal_key_, account.sealed_secret);
  if (!password) return nullptr;
  return factory_(account, *password);
}

void Syncer::queue(const storage::RemoteAccount &account) {
  {
    std::lock_guard lock(queue_mutex_);
    // An account waits at most once. It leaves queued_ when taken, not when synced, so it can be
    // queued again while its sync runs.
    if (!queued_.insert(account.account_id).second) return;
    auto &line = waiting_[account.user_id];
    // Keeps a user in turns_ exactly once while their line has accounts.
    if (line.empty()) turns_.push_back(account.user_id);
    line.push_back(account.account_id);
  }
  // The clock sleeps on the same condition, so waking just one thread could wake it and leave the
  // workers asleep.
  wake_.notify_all();
}

// Needs queue_mutex_ held, and changes the queue when it answers true. With ann-1, ann-2 and bob-1
// queued, the first call takes ann-1 and leaves the turns as bob, ann; the second takes bob-1;
// ann-2 is passed over until ann is no longer busy.
bool Syncer::take_turn(std::string &user_id, std::string &account_id) {
  for (auto it = turns_.begin(); it != turns_.end(); ++it) {
    if (busy_users_.contains(*it)) continue;
    user_id = *it;
    turns_.erase(it);
    auto &line = waiting_[user_id];
    account_id = line.front();
    line.pop_front();
    queued_.erase(account_id);
    // The user's next account waits behind every other user's.
    if (line.empty()) {
      waiting_.erase(user_id);
    } else {
      turns_.push_back(user_id);
    }
    busy_users_.insert(user_id);
    return true;
  }
  return false;
}

std::vector<std::string> Syncer::errors_for(std::string_view user_id) {
  std::vector<std::string> errors;
  auto accounts = store_.remote_accounts(user_id);
  if (!accounts) {
    log_line("couldn’t read remote accounts: " + accounts.error().message);
    return errors;
  }
  const auto stale_before = now() - settings_.stale_after.count();
  for (const auto &a : *accounts) {
    // With stale_after at 60, an account synced at 1000 is queued from 1060 on. The error read
    // below is still that of the previous sync.
    if (!a.quarantined && a.synced_at <= stale_before) queue(a);
    if (!a.sync_error.empty()) errors.push_back(a.sync_error);
  }
  return errors;
}

Outcome<void> Syncer::sync_once(const storage::RemoteAccount &account, bool holds_lock) {
  const SyncingAccount crash_trace(account.account_id);
  if (auto marked = store_.mark_sync_running(account.account_id, true); !marked) {
    // Without the mark, a sync that takes the service down would do so again at every start.
    log_line("couldn’t mark a sync as under way: " + marked.error().message);
    return Failure{FailureKind::Refused, marked.error().message};
  }
  Outcome<void> synced;
  if (auto connector = connector_for(account)) {
    if (before_sync_) {
      // What waits to be sent goes first, under the account's lock like any
      // write of ours; the sync itself holds it only for its store steps.
      std::unique_lock lock(account_lock(account.account_id), std::defer_lock);
      if (!holds_lock) lock.lock();
      synced = before_sync_(account, *connector);
    }
    if (synced) {
      // The account lock isn't recursive, so a caller already holding it passes null here. The
      // deadline starts after the hook, whose time doesn't count against it.
      SyncBounds bounds{holds_lock ? nullptr : &account_lock(account.account_id),
                        std::chrono::steady_clock::now() + settings_.account_deadline};
      synced = sync_account(store_, account, *connector, bounds);
    }
  } else {
    // The key changed since the password was sealed: only a new connection helps.
    synced = Failure{FailureKind::Unauthorized, "the stored password can’t be unsealed with this service's key"};
  }
  std::string sentence;
  if (!synced) {
    switch (synced.error().kind) {
    case FailureKind::Unauthorized: sentence = credentials_refused(account); break;
    case FailureKind::Unreadable: sentence = texts::answer_unreadable(account.email); break;
    case FailureKind::TooLarge: sentence = texts::calendar_too_large(account.email); break;
    case FailureKind::TooMany: sentence = texts::too_many_calendars(account.email); break;
    case FailureKind::TimedOut: sentence = texts::sync_timed_out(account.email); break;
    default: sentence = texts::sync_failed(account.email);
    }
    log_line("couldn’t sync the calendars of account " + account.account_id + ": " + synced.error().detail);
  }
  if (auto recorded = store_.record_sync(account.account_id, now(), sentence); !recorded) {
    log_line("couldn’t record a sync: " + recorded.error().message);
  }
  // Cleared after failures too, so a mark found at start means a sync that never ended.
  if (auto cleared = store_.mark_sync_running(account.account_id, false); !cleared) {
    log_line("couldn’t clear a sync's mark: " + cleared.error().message);
  }
  return synced;
}

Outcome<void> Syncer::sync_locked(const storage::RemoteAccount &account) {
  // A sync under way may be waiting for the lock this caller holds: it
  // finishes once the caller lets go, and another one follows it.
  std::unique_lock syncing(sync_lock(account.account_id), std::try_to_lock);
  if (!syncing.owns_lock()) {
    queue(account);
    return {};
  }
  return sync_once(account, true);
}

Outcome<void> Syncer::sync_now(const std::string &account_id) {
  // Taken before the account is read, so that a sync that had to wait works from the account as
  // the previous one left it.
  std::lock_guard syncing(sync_lock(account_id));
  auto accounts = store_.remote_accounts(std::nullopt);
  if (!accounts) return Failure{FailureKind::Refused, accounts.error().message};
  for (const auto &a : *accounts) {
    if (a.account_id == account_id) return sync_once(a, false);
  }
  return {}; // removed meanwhile: nothing to sync
}

bool Syncer::run_bounded(std::function<void()> work, std::chrono::milliseconds within) {
  auto job = std::make_shared<Errand>();
  {
    std::lock_guard lock(errands_mutex_);
    // Those that ended are joined here; the rest still wait for their server.
    std::erase_if(errands_, [](const std::shared_ptr<Errand> &e) {
      {
        std::lock_guard done(e->mutex);
        if (!e->done) return false;
      }
      // Quick, as the work is over; only the thread's last steps remain.
      e->thread.join();
      return true;
    });
    if (errands_.size() >= kMaxLingeringErrands) return false;
    job->thread = std::thread([job, work = std::move(work)] {
      work();
      std::lock_guard lock(job->mutex);
      job->done = true;
      job->done_changed.notify_all();
    });
    errands_.push_back(job);
  }
  std::unique_lock lock(job->mutex);
  // The predicate is checked before sleeping, so work that ended before this wait still counts as
  // done.
  return job->done_changed.wait_for(lock, within, [&] { return job->done; });
}

std::optional<Outcome<Discovery>> Syncer::discover(const storage::RemoteAccount &account,
                                                   std::chrono::milliseconds within) {
  // Shared because std::function needs a copyable closure, which a unique_ptr capture would
  // prevent.
  std::shared_ptr<Connector> connector = connector_for(account);
  if (!connector) return Outcome<Discovery>{Failure{FailureKind::Unauthorized, "the password can’t be unsealed"}};
  // Kept by the errand, which may outlive this call.
  auto found = std::make_shared<std::optional<Outcome<Discovery>>>();
  if (!run_bounded([connector, found] { *found = connector->discover(); }, within)) return std::nullopt;
  // Reading this is race-free: the errand wrote it before setting done under the mutex the wait
  // held.
  return *found;
}

// The id is copied, since the caller's string may be gone before the errand ends.
bool Syncer::sync_within(const std::string &account_id, std::chrono::milliseconds within) {
  // Its outcome is recorded for the feed, as every sync's is.
  return run_bounded([this, account_id] { (void)sync_now(account_id); }, within);
}

void Syncer::run_clock() {
  auto next_pass = std::chrono::steady_clock::now();
  while (true) {
    {
      std::unique_lock lock(queue_mutex_);
      // Only stopping ends this wait early; wake-ups meant for the workers leave next_pass as it
      // was.
      wake_.wait_until(lock, next_pass, [this] { return stopping_; });
      if (stopping_) return;
    }
    // The periodic pass: every account that wasn't synced within a period.
    next_pass = std::chrono::steady_clock::now() + settings_.period;
    if (auto accounts = store_.remote_accounts(std::nullopt)) {
      for (const auto &a : *accounts) {
        if (!a.quarantined && a.synced_at <= now() - settings_.period.count()) queue(a);
      }
    }
  }
}

void Syncer::run_worker() {
  while (true) {
    std::string user_id, account_id;
    {
      std::unique_lock lock(queue_mutex_);
      wake_.wait(lock, [&] { return stopping_ || take_turn(user_id, account_id); });
      if (stopping_) {
        if (!user_id.empty()) busy_users_.erase(user_id);
        return;
      }
    }
    (void)sync_now(account_id); // recorded for the feed
    {
      std::lock_guard lock(queue_mutex_);
      // Only now can the user's next account be taken, so the workers are woken to look again.
      busy_users_.erase(user_id);
    }
    wake_.notify_all();
  }
}

} // namespace plumdial::connections
