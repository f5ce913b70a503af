/*
 * Performs one blocking HTTP exchange through libcurl and turns it into either a response or a
 * sentence saying why none came. Each call to `send` builds its own easy handle, points libcurl's
 * callbacks at objects on its stack, runs the transfer, then reads the flags those callbacks left
 * behind to explain a failure. Those objects must therefore outlive `curl_easy_perform`.
 * `resolve_url` serves callers and also cleans the final URL that `send` reports.
 */
#include "connections/web_client.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <sys/socket.h>

#include "connections/url_policy.hpp"

namespace plumdial::connections {

namespace {

struct CurlFree {
  void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct UrlFree {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

// `text` refers to the response's own body, so bytes land there without a second copy. `over`
// tells `send` that the limit ended the transfer, which libcurl's result code alone would report
// as a write error.
struct Body {
  std::string &text;
  std::size_t limit; // 0: none
  bool over = false;
};

std::size_t collect_body(char *data, std::size_t size, std::size_t count, void *into) {
  auto &body = *static_cast<Body *>(into);
  // With a limit of 10 and 8 bytes held, a chunk of 2 fits exactly, while a chunk of 3 makes 11
  // and is dropped whole.
  if (body.limit && body.text.size() + size * count > body.limit) {
    // Returning less than was given makes libcurl stop the transfer.
    body.over = true;
    return 0;
  }
  body.text.append(data, size * count);
  return size * count;
}

std::size_t collect_header(char *data, std::size_t size, std::size_t count, void *into) {
  auto &headers = *static_cast<std::map<std::string, std::string> *>(into);
  std::string line(data, size * count);
  // Each redirect starts a fresh set of headers.
  if (line.starts_with("HTTP/")) headers.clear();
  // Splits at the first colon only, so a value may contain colons itself. The status line
  // "HTTP/1.1 200 OK" has none and is not stored. `ETag: "a1"` becomes key `etag` with value
  // `"a1"`, its line ending trimmed.
  if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    headers[name] = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return size * count;
}

struct AddressGuard {
  bool refuse_private = false;
  bool refused = false;
};

// Called for every connection libcurl opens, with the address it resolved.
curl_socket_t open_socket(void *into, curlsocktype purpose, curl_sockaddr *address) {
  auto &guard = *static_cast<AddressGuard *>(into);
  // The guard stays on the handle for the whole transfer, so connections made for redirects are
  // checked too. A refused address counts as a failed connection, and libcurl may still try the
  // host's other addresses.
  if (purpose == CURLSOCKTYPE_IPCXN && guard.refuse_private && is_private_address(address->addr)) {
    guard.refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

bool ready() {
  // The static runs the global setup once, even when several threads arrive together. A failure is
  // remembered too: later calls get false without another try.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

} // namespace

// Any HTTP status counts as an answer, so a 404 comes back as a `WebResponse`. `SendFailure` is
// kept for transfers that did not complete.
Result<WebResponse, SendFailure> send(const WebRequest &request, const Login &login) {
  if (!ready()) return SendFailure{"couldn’t start the HTTP client"};
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return SendFailure{"couldn’t start the HTTP client"};
  auto *c = curl.get();
  WebResponse response;
  curl_slist *raw_headers = nullptr;
  for (const auto &[name, value] : request.headers)
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  // libcurl would otherwise wait for a "100 Continue" on larger bodies.
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, ListFree> headers(raw_headers);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  const auto origin = origin_of(request.url);
  // A request that began on https may only be redirected to https, which keeps its content
  // encrypted. One that began on http may move to either.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, origin && origin->scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // A PUT goes through here even when its body is empty, so it still announces a length of 0.
  // POSTFIELDS would turn the request into a POST, but CUSTOMREQUEST keeps the verb sent. libcurl
  // doesn't copy the body, and the explicit size lets it contain NUL bytes.
  if (!request.body.empty() || request.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Without a login, no Authorization header at all: an empty basic login
  // next to a bearer token or a client secret in the form is a second,
  // conflicting credential.
  if (!login.user.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Sixty seconds bound the whole transfer, redirects and the connect phase's ten included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "plumdial-service");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  Body body{response.body, request.max_body_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  AddressGuard guard{request.refuse_private_addresses};
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &guard);
  // The "*" also overrides proxies set in the environment.
  if (request.refuse_private_addresses) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (auto done = curl_easy_perform(c); done != CURLE_OK) {
    // The flags come before libcurl's own text because they name the real cause.
    if (body.over) {
      return SendFailure{"the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes", true};
    }
    if (guard.refused) {
      return SendFailure{"the server’s address is on this machine or a private network, which this service refuses"};
    }
    // libcurl's text names the host and the failure, never the password.
    return SendFailure{error[0] ? error : curl_easy_strerror(done)};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char *final_url = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url);
  // Resolving the URL against itself leaves the target unchanged but strips any login and
  // fragment.
  response.final_url = resolve_url(final_url ? final_url : request.url, final_url ? final_url : request.url);
  return response;
}

std::string resolve_url(const std::string &base, const std::string &reference) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return {};
  // The first call needs an absolute URL. The second resolves against it: with a base path of
  // `/dav/cal/`, `x.ics` gives `/dav/cal/x.ics` and `/p` gives `/p`.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return {};
  // A login never travels inside a URL we keep: it would end up in the
  // store and in logs. Requests carry it in their own header.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  char *text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  // libcurl allocated `text`, so it is copied before being released with `curl_free`.
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

} // namespace plumdial::connections
