#include "app/run.hpp"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "api/apple_connections.hpp"
#include "api/bearer.hpp"
#include "api/calendar_import.hpp"
#include "api/connection_overview.hpp"
#include "api/event_change.hpp"
#include "meetings/availability.hpp"
#include "meetings/invitations.hpp"
#include "meetings/routes.hpp"
#include "api/event_details.hpp"
#include "api/events.hpp"
#include "api/google_connections.hpp"
#include "api/search.hpp"
#include "attachments/routes.hpp"
#include "attachments/texts.hpp"
#include "api/tasks.hpp"
#include "booking/routes.hpp"
#include "app/data_dir.hpp"
#include "app/memory.hpp"
#include "calendar/bounds.hpp"
#include "assistant/endpoint.hpp"
#include "assistant/texts.hpp"
#include "auth/routes.hpp"
#include "auth/secrets.hpp"
#include "auth/service.hpp"
#include "app/shutdown.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/caldav_connector.hpp"
#include "connections/google_connector.hpp"
#include "connections/remote_writes.hpp"
#include "connections/syncer.hpp"
#include "health/health.hpp"
#include "health/proof_key.hpp"
#include "http/cors.hpp"
#include "http/server.hpp"
#include "storage/sqlite_remote_journal.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::app {

namespace {

// The relay the options name, with its password read from its file (a
// password on the command line would show in every process listing).
Result<std::optional<auth::MailRelay>> mail_relay(const Options &options) {
  if (!options.smtp_url) return std::optional<auth::MailRelay>();
  auth::MailRelay relay{.url = *options.smtp_url,
                        .user = options.smtp_user,
                        .password = {},
                        .from = options.smtp_from,
                        .ca_file = options.smtp_ca_file};
  if (options.smtp_password_file) {
    std::ifstream in(*options.smtp_password_file);
    if (!in || !std::getline(in, relay.password) || relay.password.empty()) {
      return Error{"couldn’t read the mail relay's password from " + options.smtp_password_file->string()};
    }
    if (relay.password.ends_with('\r')) relay.password.pop_back();
  }
  return std::optional(std::move(relay));
}

// The deployment's Google client, with its secret read from its file (as
// the relay's password is); none without a client id.
Result<std::optional<connections::google::Settings>> google_client(const Options &options) {
  if (options.google_client_id.empty()) return std::optional<connections::google::Settings>();
  connections::google::Settings settings{.client_id = options.google_client_id,
                                         .client_secret = {},
                                         .accounts_url = options.google_accounts_url,
                                         .oauth_url = options.google_oauth_url,
                                         .api_url = options.google_api_url};
  auto secret = connections::google::read_client_secret(*options.google_client_secret_file);
  if (!secret) return secret.error();
  settings.client_secret = std::move(*secret);
  return std::optional(std::move(settings));
}

// The shell and the tests read this exact line to learn the address.
void announce(std::string_view host, int port) {
  std::string line = "plumdial-service listening on http://" + format_address(host, port) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::optional<std::string> environment(const char *name) {
  const char *value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The option, else the environment's list; a list that names something else
// turns nothing on (and says so), rather than stopping the service.
std::vector<std::string> sign_in_providers(const Options &options) {
  if (options.sign_in_providers) return *options.sign_in_providers;
  auto named = environment("PLUMDIAL_SIGN_IN_PROVIDERS");
  if (!named) return {};
  auto providers = sign_in_providers_from(*named);
  if (!providers) log_line("PLUMDIAL_SIGN_IN_PROVIDERS names something other than google and apple; ignored");
  return providers.value_or(std::vector<std::string>{});
}

// Every origin the service answers on: its pages post to themselves and are
// valid redirect targets under any of them.
std::vector<std::string> own_origins(std::string_view host, int port) {
  const auto port_text = std::to_string(port);
  if (http::cors::is_loopback_name(host)) {
    return {"http://127.0.0.1:" + port_text, "http://localhost:" + port_text, "http://[::1]:" + port_text};
  }
  return {"http://" + format_address(host, port)};
}

// The key this user's shell checks the health proof with. Without one the
// service still runs; a shell then can't tell it from a stranger's and starts
// its own.
std::optional<std::string> proof_key() {
  auto file = health::default_proof_key_file(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                                             std::getenv("HOME"));
  if (!file) {
    log_line("warning: no runtime or cache directory for the health proof key; the app can’t confirm this service");
    return std::nullopt;
  }
  auto key = health::load_proof_key(*file);
  if (!key) {
    log_line("warning: " + key.error().message + "; the app can’t confirm this service");
    return std::nullopt;
  }
  return *key;
}

// Threads of a burst share this many malloc arenas instead of up to eight per
// core each keeping its own peak (see app/memory.hpp). Measured with 200
// clients for 30 s on 15 cores (bench/load.sh), heap after 10 s idle, with
// the idle trim: glibc's default 2,490 req/s, 158 MiB (261 MiB untrimmed);
// 16 arenas 2,880 req/s, 120 MiB; 8 arenas 2,810 req/s, 108 MiB; 4 arenas
// 2,350 req/s, 94 MiB.
constexpr int kMallocArenas = 8;
// glibc's own starting bound, kept (see map_large_blocks).
constexpr std::size_t kMappedBlockBytes = 128u << 10;
// Measured on 15 cores (bench/feed_first.sh, bench/load.sh with 200 clients):
// the first feed at --scale 10 went from 85 to 77–80 ms with 1 MiB, at no
// cost in throughput or idle memory; 8 MiB gave 76 ms but a quarter less
// throughput under load.
constexpr std::size_t kHeapGrowthBytes = 1u << 20;

// The store opened for reading only: the calendar is there, changes aren't
// saved until the cause is fixed and the service restarted.
void announce_refusal(storage::sqlite::Refusal refusal, const std::filesystem::path &database) {
  switch (refusal) {
  case storage::sqlite::Refusal::None: return;
  case storage::sqlite::Refusal::NoRoom:
    log_line("warning: the disk holding " + database.string() +
             " is full: the calendar can be read, but no change is saved. Free up space and restart");
    return;
  case storage::sqlite::Refusal::ReadOnly:
    log_line("warning: " + database.string() +
             " is read-only: the calendar can be read, but no change is saved. Make it writable and restart");
    return;
  }
}

// The recognizer installed beside the program (share/plumdial next to bin/),
// else the one in the source tree the program was built from.
std::filesystem::path whisper_script() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto installed = program.parent_path().parent_path() / "share" / "plumdial" / "offline_whisper.py";
    if (std::filesystem::is_regular_file(installed, error)) return installed;
  }
  return PLUMDIAL_WHISPER_SCRIPT;
}

} // namespace

int run_service(const Options &options, std::string_view version) {
  ShutdownSignals signals; // first: every thread started later inherits the blocked signals
  if (!signals.valid()) {
    log_line("couldn’t set up signal handling");
    return 1;
  }
  // Writes to a connection the client has closed must fail, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  // So must writes past a file size limit: the store then says the disk is full.
  std::signal(SIGXFSZ, SIG_IGN);
  limit_malloc_arenas(kMallocArenas);
  map_large_blocks(kMappedBlockBytes);
  grow_heaps_by(kHeapGrowthBytes);
  if (!crypto::initialise()) {
    log_line("couldn’t initialise libsodium");
    return 1;
  }

  auto data_dir =
      options.data_dir ? options.data_dir : default_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!data_dir) {
    log_line("no data directory: set HOME or XDG_DATA_HOME, or pass --data DIR");
    return 1;
  }
  if (auto made = ensure_private_directory(*data_dir); !made) {
    log_line(made.error().message);
    return 1;
  }
  auto data_lock = lock_data_dir(*data_dir);
  if (!data_lock) {
    log_line(data_lock.error().message);
    return 1;
  }
  const auto database = *data_dir / storage::kDatabaseFileName;
  auto store = storage::SqliteStore::open(database);
  if (!store) {
    log_line("can’t use " + database.string() + ": " + store.error().message);
    return 1;
  }
  announce_refusal((*store)->write_refusal(), database);

  auto secrets = auth::load_secrets(
      auth::SecretSources{
          .jwt_secret_file = options.jwt_secret_file,
          .secrets_key_file = options.secrets_key_file,
          .jwt_secret_env = environment(auth::kJwtSecretEnv),
          .secrets_key_env = environment(auth::kSecretsKeyEnv),
      },
      *data_dir);
  if (!secrets) {
    log_line(secrets.error().message);
    return 1;
  }
  // Each argon2id hash holds 64 MiB and a core: no more at once than cores.
  auth::PasswordHasher hasher(auth::interactive_limits(), std::max(1u, std::thread::hardware_concurrency()));

  auto relay = mail_relay(options);
  if (!relay) {
    log_line(relay.error().message);
    return 1;
  }
  auto google = google_client(options);
  if (!google) {
    log_line(google.error().message);
    return 1;
  }
  http::Router router;
  http::Server server(router, http::ServerConfig{
                                  .max_body_bytes = options.max_body_bytes,
                                  // A calendar file may be larger than any request.
                                  .large_body_paths = {{.path = std::string(api::kCalendarImportPath),
                                                        .max_body_bytes = calendar::bounds::kMaxImportBytes,
                                                        .too_large = std::string(api::texts::kImportTooLarge)},
                                                       {.path = std::string(assistant::kTranscribePath),
                                                        .max_body_bytes = assistant::kMaxTranscribeBody,
                                                        .too_large = std::string(assistant::texts::kRecordingTooLong)},
                                                       {.path = std::string(attachments::kUploadPath),
                                                        .max_body_bytes = attachments::kMaxUploadBody,
                                                        .too_large = std::string(attachments::texts::kChunkTooLarge)}},
                                  .extra_origins = options.allowed_origins,
                              });
  auto port = server.bind(options.host, options.port);
  if (!port) {
    log_line("could not listen on " + format_address(options.host, options.port) + ": " + port.error().message);
    return 1;
  }

  // Routes go in after binding, when the origins are known, and before
  // serving starts: the router is read-only from then on.
  auth::AuthService identity(
      **store, hasher,
      auth::AuthSettings{
          .publishable_key = std::string(options.publishable_key.value_or(std::string(default_publishable_key()))),
          .jwt_secret = secrets->jwt_secret,
          .seal_key = secrets->seal_key,
          .require_email_confirmation = options.require_email_confirmation,
          .rate_limits_enabled = options.rate_limits,
          .rate_limits = {},
          .site_origin = "http://" + format_address(options.host, *port),
          .own_origins = own_origins(options.host, *port),
          .outbox_dir = *data_dir / "outbox",
          .mail_relay = *relay,
          .refresh_reuse_seconds = options.refresh_reuse_seconds,
          .session_lifetime_seconds = options.session_lifetime_seconds,
          .sign_in_providers = sign_in_providers(options),
      });
  health::register_routes(router, std::string(version),
                          identity.outbox().relays() ? health::MailDelivery::Relay : health::MailDelivery::Outbox,
                          proof_key(), *port);
  auth::register_routes(router, identity);
  api::require_bearer(router, identity);
  // Remote accounts: mirrored by a background sync, written through to
  // their servers by the change route.
  const auto interval = std::chrono::seconds{options.sync_interval_seconds};
  storage::RemoteCalendarStore &remote_store = **store;
  const auto seal_key = secrets->seal_key;
  connections::Syncer syncer(
      remote_store, secrets->seal_key,
      [&remote_store, seal_key, google_settings = *google, refuse_private = options.refuse_private_addresses](
          const storage::RemoteAccount &account, const std::string &secret) -> std::unique_ptr<connections::Connector> {
        if (account.provider == "google") {
          auto tokens = connections::google::tokens_from_text(secret);
          if (!tokens || !google_settings) return nullptr;
          // A refreshed access token is kept, sealed, for the next sync.
          return std::make_unique<connections::GoogleConnector>(
              *google_settings, *tokens,
              [&remote_store, seal_key, account_id = account.account_id](const connections::google::Tokens &fresh) {
                auto saved = remote_store.save_remote_secret(
                    account_id, crypto::seal(seal_key, connections::google::tokens_text(fresh)));
                if (!saved) log_line("couldn’t keep a refreshed Google token: " + saved.error().message);
              });
        }
        return std::make_unique<connections::CalDavConnector>(
            account.server_url, connections::Login{account.username, secret}, refuse_private);
      },
      connections::SyncSettings{.stale_after = std::min(interval, std::chrono::seconds{60}),
                                .period = interval,
                                .write_deadline = std::chrono::seconds{options.write_deadline_seconds},
                                .crash_record = *data_dir / "sync-crashes"});
  api::register_google_connections(
      router, identity, **store, syncer,
      api::GoogleConnectionSettings{.google = *google,
                                    .redirect_uri = "http://" + format_address(options.host, *port) +
                                                    std::string(api::kGoogleCallbackPath)});
  auto journal = storage::SqliteRemoteJournal::open(database, (*store)->write_refusal());
  if (!journal) {
    log_line("can’t use " + database.string() + ": " + journal.error().message);
    return 1;
  }
  connections::RemoteWritingStore calendars(**store, **store, **journal, syncer);
  syncer.set_before_sync([&calendars](const storage::RemoteAccount &account, connections::Connector &connector) {
    return calendars.send_waiting(account, connector);
  });
  api::register_apple_connections(router, **store, syncer,
                                  api::AppleConnectionSettings{.default_server_url = options.caldav_server_url});
  api::register_connection_removal(router, **store, syncer);
  api::register_connection_overview(router, **store, syncer, google->has_value());
  auto release_feed_memos =
      api::register_events(router, **store, api::machine_zone(), [&syncer, &calendars](std::string_view user_id) {
        return calendars.feed_errors(user_id, syncer.errors_for(user_id));
      });
  // Guests' copies live on local calendars only: the store itself, not the remote writer.
  meetings::Invitations invitations(**store, **store, **store, identity.outbox());
  api::register_event_change(router, calendars, api::machine_zone(), &invitations);
  meetings::register_meeting_routes(router, **store, invitations);
  meetings::register_availability(router, **store, **store, api::machine_zone());
  api::register_event_details(router, **store, api::machine_zone());
  api::register_event_search(router, **store, **store, api::machine_zone());
  api::register_tasks(router, **store);
  attachments::AttachmentStore attachment_files(*data_dir / "attachments");
  attachments::register_attachment_routes(router, attachment_files);
  api::register_calendar_import(router, **store);
  assistant::register_assistant(router);
  // Speech stays on this computer: a model the user put in a folder
  // (PLUMDIAL_SPEECH_MODEL_DIR), else one fetched by name into the cache.
  const char *speech_dir = std::getenv("PLUMDIAL_SPEECH_MODEL_DIR");
  const char *speech_model = std::getenv("PLUMDIAL_SPEECH_MODEL");
  const std::string model_name = speech_model && *speech_model ? speech_model : "openai/whisper-tiny";
  assistant::register_transcription(
      router, std::make_shared<assistant::OfflineWhisper>(assistant::OfflineWhisperSettings{
                  .script = whisper_script(),
                  .model_dir = speech_dir && *speech_dir ? std::filesystem::path(speech_dir)
                                                         : assistant::default_model_dir(model_name),
                  .model_name = model_name}));
  booking::register_booking_routes(
      router, **store, **store, **store,
      booking::BookingConfig{
          .public_origin = options.public_origin.value_or("http://" + format_address(options.host, *port)),
          .rate_limits = options.rate_limits,
          .send_mail = [&identity](const auth::Mail &mail) -> Result<void> {
            auto sent = identity.outbox().send(mail, identity.now());
            if (!sent) return sent.error();
            return {};
          },
          .form_secret = secrets->jwt_secret,
          .tell_guest =
              [&store](calendar::EventRecord &event, const booking::Guest &guest, const std::string &owner) {
                booking::record_guest_on_event(event, guest, owner);
                auto user = (*store)->user_by_id(owner);
                if (user && *user) {
                  std::vector<calendar::EventRecord> rows{event};
                  meetings::prepare_rows(rows, {}, (**user).email);
                  event = rows.front();
                }
              },
          .guest_booked =
              [&store, &invitations](const calendar::EventRecord &event, const std::string &owner,
                                     const std::string &account) {
                auto user = (*store)->user_by_id(owner);
                if (!user || !*user) return;
                auto sent = invitations.send_invitations(
                    meetings::Owner{owner, (**user).email, account, event.calendar_id}, std::nullopt, event);
                if (!sent) log_line("couldn’t send a booking's invitation: " + sent.error().message);
              }});
  if (!options.rate_limits) log_line("rate limits are off (--no-rate-limits)");
  // Before the first request: an account whose sync the service didn't
  // survive is set aside before any feed can queue it.
  syncer.start();
  if (auto started = server.start([&signals] { signals.wake(); }); !started) {
    log_line("could not serve on " + format_address(options.host, *port) + ": " + started.error().message);
    return 1;
  }
  announce(options.host, *port);
  // Changes a stop of the service cut short, or that wait for their server.
  if (auto accounts = remote_store.remote_accounts(std::nullopt)) {
    const auto waiting = calendars.accounts_with_changes();
    for (const auto &account : *accounts) {
      if (std::ranges::find(waiting, account.account_id) != waiting.end()) syncer.queue(account);
    }
  }
  auto trimmer = std::make_unique<IdleTrimmer>([&server] { return server.requests_begun(); }, std::chrono::seconds(2),
                                               [&store, &release_feed_memos] {
                                                 release_feed_memos();
                                                 (*store)->release_idle_memory();
                                               });

  const int signal_number = signals.wait();
  // Stop serving before the store closes: requests in flight still use it.
  trimmer.reset();
  server.stop();
  syncer.stop();
  store->reset();
  if (signal_number == 0) {
    log_line("stopped listening unexpectedly");
    return 1;
  }
  return 0;
}

} // namespace plumdial::app
