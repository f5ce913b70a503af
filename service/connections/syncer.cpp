#include "connections/syncer.hpp"

#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "connections/sync.hpp"
#include "connections/texts.hpp"

namespace plumdial::connections {

Syncer::Syncer(storage::RemoteCalendarStore &store, std::string seal_key, ConnectorFactory factory,
               SyncSettings settings)
    : store_(store), seal_key_(std::move(seal_key)), factory_(std::move(factory)), settings_(settings) {}

Syncer::~Syncer() { stop(); }

void Syncer::start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { run(); });
}

void Syncer::stop() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::int64_t Syncer::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::mutex &Syncer::account_lock(const std::string &account_id) {
  std::lock_guard lock(locks_mutex_);
  auto &slot = locks_[account_id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::unique_ptr<Connector> Syncer::connector_for(const storage::RemoteAccount &account) {
  auto password = auth::crypto::unseal(seal_key_, account.sealed_secret);
  if (!password) return nullptr;
  return factory_(account, *password);
}

void Syncer::queue(const std::string &account_id) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!queued_.insert(account_id).second) return;
    queue_.push_back(account_id);
  }
  wake_.notify_one();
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
    if (a.synced_at <= stale_before) queue(a.account_id);
    if (!a.sync_error.empty()) errors.push_back(a.sync_error);
  }
  return errors;
}

std::optional<Failure> Syncer::sync_locked(const storage::RemoteAccount &account) {
  std::optional<Failure> failed;
  if (auto connector = connector_for(account)) {
    if (before_sync_) failed = before_sync_(account, *connector);
    if (!failed) failed = sync_account(store_, account, *connector);
    // The resources made here were asked after (the caller holds the
    // account's lock, so nothing was made meanwhile); after a failure they
    // are asked after again.
    if (!failed) {
      if (auto settled = store_.settle_made_here(account.account_id); !settled) {
        log_line("couldn’t settle the resources made here: " + settled.error().message);
      }
    }
  } else {
    // The key changed since the password was sealed: only a new connection helps.
    failed = Failure{FailureKind::Unauthorized, "the stored password can’t be unsealed with this service's key"};
  }
  std::string sentence;
  if (failed) {
    switch (failed->kind) {
    case FailureKind::Unauthorized: sentence = texts::credentials_refused(account.provider, account.email); break;
    case FailureKind::Unreadable: sentence = texts::answer_unreadable(account.email); break;
    case FailureKind::TooLarge: sentence = texts::calendar_too_large(account.email); break;
    default: sentence = texts::sync_failed(account.email);
    }
    log_line("couldn’t sync the calendars of account " + account.account_id + ": " + failed->detail);
  }
  if (auto recorded = store_.record_sync(account.account_id, now(), sentence); !recorded) {
    log_line("couldn’t record a sync: " + recorded.error().message);
  }
  return failed;
}

std::optional<Failure> Syncer::sync_now(const std::string &account_id) {
  std::lock_guard lock(account_lock(account_id));
  auto accounts = store_.remote_accounts(std::nullopt);
  if (!accounts) return Failure{FailureKind::Refused, accounts.error().message};
  for (const auto &a : *accounts) {
    if (a.account_id == account_id) return sync_locked(a);
  }
  return std::nullopt; // removed meanwhile: nothing to sync
}

void Syncer::run() {
  auto next_pass = std::chrono::steady_clock::now();
  while (true) {
    std::string account_id;
    {
      std::unique_lock lock(queue_mutex_);
      wake_.wait_until(lock, next_pass, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      if (queue_.empty()) {
        // The periodic pass: every account that wasn't synced within a period.
        lock.unlock();
        next_pass = std::chrono::steady_clock::now() + settings_.period;
        if (auto accounts = store_.remote_accounts(std::nullopt)) {
          for (const auto &a : *accounts) {
            if (a.synced_at <= now() - settings_.period.count()) queue(a.account_id);
          }
        }
        continue;
      }
      account_id = queue_.front();
      queue_.pop_front();
      queued_.erase(account_id);
    }
    sync_now(account_id);
  }
}

} // namespace plumdial::connections
