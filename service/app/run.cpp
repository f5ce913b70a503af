#include "app/run.hpp"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "app/data_dir.hpp"
#include "app/shutdown.hpp"
#include "common/log.hpp"
#include "health/health.hpp"
#include "http/server.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::app {

namespace {

// The shell and the tests read this exact line to learn the address.
void announce(std::string_view host, int port) {
  std::string line = "plumdial-service listening on http://" + format_address(host, port) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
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

  auto data_dir = options.data_dir ? options.data_dir
                                   : default_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!data_dir) {
    log_line("no data directory: set HOME or XDG_DATA_HOME, or pass --data DIR");
    return 1;
  }
  if (auto made = ensure_private_directory(*data_dir); !made) {
    log_line(made.error().message);
    return 1;
  }
  const auto database = *data_dir / storage::kDatabaseFileName;
  auto store = storage::SqliteStore::open(database);
  if (!store) {
    log_line("can’t use " + database.string() + ": " + store.error().message);
    return 1;
  }

  http::Router router;
  health::register_routes(router, std::string(version));

  http::Server server(router, http::ServerConfig{
                                  .max_body_bytes = options.max_body_bytes,
                                  .extra_origins = options.allowed_origins,
                              });
  auto port = server.bind(options.host, options.port);
  if (!port) {
    log_line("could not listen on " + format_address(options.host, options.port) + ": " + port.error().message);
    return 1;
  }
  if (auto started = server.start([&signals] { signals.wake(); }); !started) {
    log_line("could not serve on " + format_address(options.host, *port) + ": " + started.error().message);
    return 1;
  }
  announce(options.host, *port);

  const int signal_number = signals.wait();
  // Stop serving before the store closes: requests in flight still use it.
  server.stop();
  store->reset();
  if (signal_number == 0) {
    log_line("stopped listening unexpectedly");
    return 1;
  }
  return 0;
}

} // namespace plumdial::app
