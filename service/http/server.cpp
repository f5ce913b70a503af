#include "http/server.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <thread>

#include "common/log.hpp"
#include "http/connection_pool.hpp"
#include "http/cors.hpp"
#include "http/error_texts.hpp"
#include "http/transport.hpp"

namespace plumdial::http {

namespace {

// Connections the kernel holds for us until they are accepted: every client
// of a burst, as many as the workers can take at most.
constexpr int kListenBacklog = 512;

// How the request says its body is delimited, checked before anything reads it.
struct Framing {
  bool broken = false;
  bool chunked = false;
  std::uint64_t length = 0;
  bool has_body = false; // the library will read a body for this request
};

Framing read_framing(const httplib::Request &request) {
  Framing framing;
  const auto lengths = request.get_header_value_count("Content-Length");
  for (std::size_t i = 0; i < lengths; ++i) {
    auto text = request.get_header_value("Content-Length", i);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (i > 0 && value != framing.length)) {
      framing.broken = true;
      return framing;
    }
    framing.length = value;
  }
  if (request.has_header("Transfer-Encoding")) {
    // Only plain chunked is understood; a Transfer-Encoding beside a
    // Content-Length is the classic request-smuggling shape.
    framing.chunked = equals_ignoring_case(request.get_header_value("Transfer-Encoding"), "chunked");
    if (!framing.chunked || lengths > 0 || request.get_header_value_count("Transfer-Encoding") > 1) {
      framing.broken = true;
      return framing;
    }
  }

  const auto &method = request.method;
  const bool reads_bodies = method == "POST" || method == "PUT" || method == "PATCH";
  if (reads_bodies) {
    framing.has_body = framing.chunked || framing.length > 0;
  } else if (method == "DELETE") {
    // The library reads a DELETE body only when its length is declared.
    framing.broken = framing.chunked;
    framing.has_body = framing.length > 0;
  } else if (framing.chunked || framing.length > 0) {
    // A body the library would leave on the wire, to be misread as the next
    // request.
    framing.broken = true;
  }
  return framing;
}

void copy_to(const Response &from, httplib::Response &to) {
  to.status = from.status;
  for (const auto &[name, value] : from.headers.entries()) to.set_header(name, value);
  if (from.shared_body) {
    to.set_content_provider(from.shared_body->size(), from.content_type,
                            [body = from.shared_body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                              return sink.write(body->data() + offset, length);
                            });
  } else if (!from.body.empty() || !from.content_type.empty()) {
    to.set_content(from.body, from.content_type);
  }
}

} // namespace

struct Server::Impl {
  Impl(const Router &router, ServerConfig config)
      : router(router), config(std::move(config)),
        transport(TransportLimits{.max_head_bytes = this->config.max_head_bytes,
                                  .head_timeout = this->config.head_timeout,
                                  .max_connections = this->config.max_worker_threads,
                                  .connections_per_address = this->config.connections_per_address,
                                  .spare_connections = this->config.spare_connections}) {
    for (auto &origin : cors::default_origins()) origins.allow(origin);
    for (auto &origin : this->config.extra_origins) origins.allow(origin);
    install();
  }

  const Router &router;
  ServerConfig config;
  cors::OriginPolicy origins;
  bool check_host = false;
  std::size_t largest_body = 0;
  Transport transport;
  std::thread thread;
  std::atomic<bool> stop_requested{false};

  void install();
  std::optional<Response> screen(const httplib::Request &request) const;
  // The body bound of a path and the answer to a body over it.
  std::size_t body_limit(const std::string &path) const;
  Response too_large(const std::string &path) const;
  Request to_request(const httplib::Request &request) const;
  void answer(httplib::Response &to, Response response, bool close_connection) const;
  void serve_with_body(const httplib::Request &request, httplib::Response &response,
                       const httplib::ContentReader &reader) const;
};

std::size_t Server::Impl::body_limit(const std::string &path) const {
  for (const auto &large : config.large_body_paths) {
    if (large.path == path) return large.max_body_bytes;
  }
  return config.max_body_bytes;
}

Response Server::Impl::too_large(const std::string &path) const {
  for (const auto &large : config.large_body_paths) {
    if (large.path == path) return error_response(413, large.too_large);
  }
  return error_response(413, texts::kPayloadTooLarge);
}

// Answers that don't depend on the route or the body.
std::optional<Response> Server::Impl::screen(const httplib::Request &request) const {
  if (check_host && request.has_header("Host") && !cors::is_loopback_host_header(request.get_header_value("Host"))) {
    return error_response(403, texts::kHostNotAllowed);
  }
  if (!request.has_header("Origin")) return std::nullopt;

  const auto origin = request.get_header_value("Origin");
  if (!origins.allows(origin)) return error_response(403, texts::kOriginNotAllowed);
  if (request.method == "OPTIONS" && request.has_header("Access-Control-Request-Method")) {
    // A preflight is answered for any path: refusing it for an unknown path
    // would hide the real 404 behind a CORS failure in the browser.
    Response preflight;
    preflight.status = 204;
    preflight.headers.set("Access-Control-Allow-Methods", std::string(cors::kAllowMethods));
    preflight.headers.set("Access-Control-Allow-Headers", std::string(cors::kAllowHeaders));
    preflight.headers.set("Access-Control-Max-Age", std::string(cors::kMaxAgeSeconds));
    return preflight;
  }
  return std::nullopt;
}

Request Server::Impl::to_request(const httplib::Request &from) const {
  Request request;
  request.method = parse_method(from.method).value_or(Method::Get);
  request.path = from.path;
  for (const auto &[name, value] : from.params) request.query.emplace(name, value);
  for (const auto &[name, value] : from.headers) {
    // The library files the connection's addresses among the headers, where
    // a client can send the same names; the real peer is remote_address.
    if (equals_ignoring_case(name, "REMOTE_ADDR") || equals_ignoring_case(name, "REMOTE_PORT") ||
        equals_ignoring_case(name, "LOCAL_ADDR") || equals_ignoring_case(name, "LOCAL_PORT")) {
      continue;
    }
    request.headers.add(name, value);
  }
  request.remote_address = from.remote_addr;
  return request;
}

void Server::Impl::answer(httplib::Response &to, Response response, bool close_connection) const {
  if (close_connection) {
    response.headers.set("Connection", "close");
    Transport::close_connection_after_response();
  }
  copy_to(response, to);
}

void Server::Impl::serve_with_body(const httplib::Request &from, httplib::Response &to,
                                   const httplib::ContentReader &reader) const {
  Request request = to_request(from);
  const std::size_t limit = body_limit(from.path);
  std::size_t total = 0;
  bool over_limit = false;
  auto admit = [&](std::size_t n) {
    if (n > limit - total) {
      over_limit = true;
      return false;
    }
    total += n;
    return true;
  };

  bool complete;
  if (from.is_multipart_form_data()) {
    complete = reader(
        [&](const httplib::MultipartFormData &part) {
          request.form_parts.push_back({part.name, part.filename, part.content_type, {}});
          return true;
        },
        [&](const char *data, std::size_t n) {
          if (!admit(n) || request.form_parts.empty()) return false;
          request.form_parts.back().content.append(data, n);
          return true;
        });
  } else {
    complete = reader([&](const char *data, std::size_t n) {
      if (!admit(n)) return false;
      request.body.append(data, n);
      return true;
    });
  }

  if (!complete) {
    if (over_limit) {
      // Reading stopped at the limit; the rest of the body is still on the wire.
      answer(to, too_large(from.path), true);
    } else if (to.status == 413) {
      // The declared length was over the limit and the library skipped it.
      answer(to, too_large(from.path), false);
    } else {
      answer(to, error_response(400, texts::kBadRequest), true);
    }
    return;
  }
  answer(to, router.handle(request), false);
}

void Server::Impl::install() {
  transport.set_tcp_nodelay(true);
  transport.new_task_queue = [kept = config.worker_threads, most = config.max_worker_threads,
                              idle = config.worker_idle_time] { return new ConnectionPool(kept, most, idle); };
  transport.set_keep_alive_max_count(config.keep_alive_max_requests);
  transport.set_keep_alive_timeout(config.keep_alive_timeout.count());
  // Declared lengths over the largest bound are refused by the library, which
  // skips the body without keeping it; those over a smaller path's bound
  // before routing, and chunked bodies in serve_with_body.
  largest_body = config.max_body_bytes;
  for (const auto &large : config.large_body_paths) largest_body = std::max(largest_body, large.max_body_bytes);
  transport.set_payload_max_length(largest_body);
  // The library's default sets SO_REUSEPORT, which lets a second service bind
  // the same port and silently share its traffic. SO_REUSEADDR still allows a
  // restart while old connections sit in TIME_WAIT.
  transport.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // A client that waits for 100 Continue learns about a refusal before it
  // sends the body.
  transport.set_expect_100_continue_handler([this](const httplib::Request &request, httplib::Response &response) {
    const auto framing = read_framing(request);
    if (framing.broken) {
      answer(response, error_response(400, texts::kBadRequest), true);
    } else if (auto early = screen(request)) {
      answer(response, std::move(*early), true);
    } else if (framing.length > body_limit(request.path)) {
      answer(response, too_large(request.path), true);
    } else {
      return 100;
    }
    return response.status;
  });

  transport.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
    // Range requests make sense for files, not for API answers, and the library
    // would otherwise cut every answer to the requested range. The request
    // object is the library's own non-const local, handed to us as const.
    const_cast<httplib::Request &>(request).ranges.clear();

    const auto framing = read_framing(request);
    if (framing.broken) {
      answer(response, error_response(400, texts::kBadRequest), true);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (auto early = screen(request)) {
      answer(response, std::move(*early), framing.has_body);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (framing.has_body && framing.length > body_limit(request.path) && framing.length <= largest_body) {
      // Within the library's bound, so it would read the body: refuse it
      // here, unread, and close, since the body is still on the wire.
      answer(response, too_large(request.path), true);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (framing.has_body) return httplib::Server::HandlerResponse::Unhandled; // serve_with_body

    if (!parse_method(request.method)) {
      answer(response, error_response(501, texts::kMethodNotAllowed), false);
    } else {
      auto ours = to_request(request);
      answer(response, router.handle(ours), false);
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  auto with_body = [this](const httplib::Request &request, httplib::Response &response,
                          const httplib::ContentReader &reader) { serve_with_body(request, response, reader); };
  transport.Post(".*", with_body);
  transport.Put(".*", with_body);
  transport.Patch(".*", with_body);
  transport.Delete(".*", with_body);

  // Errors the library produces itself (a malformed request line, a URI over
  // 8 KiB, a bad Range) get the same JSON shape as ours.
  transport.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
        if (Transport::head_too_large()) {
          response.status = 431;
          response.body.clear();
          response.set_header("Connection", "close");
        }
        if (response.body.empty() && !response.content_provider_) {
          auto error = error_response(response.status, texts::for_status(response.status));
          response.set_content(error.body, error.content_type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));

  transport.set_exception_handler(
      [](const httplib::Request &request, httplib::Response &response, std::exception_ptr failure) {
        std::string detail = "unknown exception";
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception &error) {
          detail = error.what();
        } catch (...) {}
        log_line(request.method + " " + request.path + " failed: " + detail);
        copy_to(error_response(500, texts::kInternal), response);
      });

  // CORS answer headers on every response, errors included, so a page can
  // read the error sentence of a request it was allowed to make.
  transport.set_post_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
    if (!request.has_header("Origin")) return;
    response.set_header("Vary", "Origin");
    const auto origin = request.get_header_value("Origin");
    if (origins.allows(origin)) response.set_header("Access-Control-Allow-Origin", origin);
  });
}

Server::Server(const Router &router, ServerConfig config) : impl_(std::make_unique<Impl>(router, std::move(config))) {}

Server::~Server() { stop(); }

Result<int> Server::bind(const std::string &host, int port) {
  // Resolve first: the library reports a failed bind only as false, and a
  // name that doesn't resolve leaves errno meaningless.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo *found = nullptr;
  if (int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); status != 0) {
    return Error{::gai_strerror(status)};
  }
  ::freeaddrinfo(found);

  errno = 0;
  int bound =
      port == 0 ? impl_->transport.bind_to_any_port(host) : (impl_->transport.bind_to_port(host, port) ? port : -1);
  if (bound < 0) return Error{errno != 0 ? std::strerror(errno) : "the address can’t be used"};
  if (!impl_->transport.widen_backlog(kListenBacklog)) {
    log_line("couldn’t widen the listening queue: " + std::string(std::strerror(errno)));
  }

  impl_->check_host = cors::is_loopback_name(host);
  // Pages the service itself serves call it from its own origin.
  const auto port_text = std::to_string(bound);
  if (impl_->check_host) {
    impl_->origins.allow("http://127.0.0.1:" + port_text);
    impl_->origins.allow("http://localhost:" + port_text);
    impl_->origins.allow("http://[::1]:" + port_text);
  } else if (auto own = cors::normalize_origin("http://" + host + ":" + port_text)) {
    impl_->origins.allow(*own);
  }
  return bound;
}

Result<void> Server::start(std::function<void()> on_exit) {
  if (impl_->thread.joinable() || impl_->stop_requested) return Error{"the server can’t be started again"};
  auto finished = std::make_shared<std::atomic<bool>>(false);
  impl_->thread = std::thread([this, finished, on_exit = std::move(on_exit)] {
    impl_->transport.listen_after_bind();
    *finished = true;
    if (on_exit) on_exit();
  });
  // Wait until the accept loop runs, so that a stop() right after start()
  // can't slip in before the library considers itself running and be lost.
  while (!impl_->transport.is_running()) {
    if (*finished) return Error{"the server stopped as it started"};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void Server::stop() {
  impl_->stop_requested = true;
  impl_->transport.stop();
  if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
}

std::uint64_t Server::requests_begun() const { return impl_->transport.requests_begun(); }

bool Server::running() const { return !impl_->stop_requested && impl_->transport.is_running(); }

} // namespace plumdial::http
