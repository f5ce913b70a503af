/*
 * Runs one blocking HTTPS transfer per call with libcurl and delivers the body to a string or a
 * file descriptor. fetch_text and fetch_file fill in a Sink, run sets up the handle and performs
 * the transfer, and on_data bounds and stores the chunks. The callback can only tell libcurl to
 * stop, so it leaves the reason in the Sink, where run looks to choose the error.
 */
#include "download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "manifest.hpp"
#include "texts.hpp"

namespace plumdial::updater {

namespace {

// Shared by run and on_data for one transfer; the pointers are borrowed and must outlive it. When
// `text` is null the bytes go to `fd`, which the caller opens and closes.
struct Sink {
  const DownloadOptions *options;
  const DownloadEvents *events = nullptr;
  CURL *curl = nullptr;
  std::string *text = nullptr;
  int fd = -1;
  std::int64_t received = 0;
  bool started = false;
  bool too_large = false;
  bool write_failed = false;
};

size_t on_data(char *data, size_t, size_t length, void *user) {
  auto *sink = static_cast<Sink *>(user);
  if (!sink->started) {
    sink->started = true;
    // -1 stands for an unknown length and passes the limit here; the running count below then does
    // the bounding.
    curl_off_t total = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (total > sink->options->max_bytes) {
      sink->too_large = true;
      return 0;
    }
    if (sink->events && sink->events->started)
      sink->events->started(total >= 0 ? std::optional<std::int64_t>(total) : std::nullopt);
  }
  sink->received += static_cast<std::int64_t>(length);
  // The limit is inclusive: with max_bytes 10, a chunk that brings the count to 10 is kept, and
  // one that brings it to 11 is refused before any of it is stored.
  if (sink->received > sink->options->max_bytes) {
    sink->too_large = true;
    return 0;
  }
  if (sink->text) {
    sink->text->append(data, length);
  } else {
    for (size_t done = 0; done < length;) {
      ssize_t wrote = ::write(sink->fd, data + done, length - done);
      if (wrote < 0) {
        sink->write_failed = true;
        return 0;
      }
      done += static_cast<size_t>(wrote);
    }
  }
  if (sink->events && sink->events->progress) sink->events->progress(static_cast<std::int64_t>(length));
  return length;
}

Result<void, UpdateError> run(const std::string &url, Sink &sink) {
  if (!is_https(url)) return UpdateError{std::string(texts::plain_http)};
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return UpdateError{std::string(texts::download_failed) + "no HTTP client"};
  sink.curl = curl.get();
  char error[CURL_ERROR_SIZE] = "";
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!sink.options->ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, sink.options->ca_file.c_str());
  // Without this, the body of a 404 answer would be stored as if it were the download.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // This bounds the whole transfer, unlike the connect timeout above; at 0 no such bound is set.
  if (sink.options->timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, sink.options->timeout_ms);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.options->max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Plumdial updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(c);
  // Checked before `code`, because a chunk refused by on_data surfaces there only as a generic
  // write error. The second test covers libcurl itself stopping over the size.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return UpdateError{std::string(texts::too_large)};
  if (sink.write_failed) return UpdateError{std::string(texts::download_failed) + std::strerror(errno)};
  if (code != CURLE_OK)
    return UpdateError{std::string(texts::download_failed) + (error[0] ? error : curl_easy_strerror(code))};
  return {};
}

} // namespace

Result<std::string, UpdateError> fetch_text(const std::string &url, const DownloadOptions &options) {
  std::string text;
  Sink sink{&options};
  sink.text = &text;
  if (auto done = run(url, sink); !done) return done.error();
  return text;
}

Result<void, UpdateError> fetch_file(const std::string &url, const std::string &path, const DownloadOptions &options,
                                     const DownloadEvents &events) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return UpdateError{std::string(texts::download_failed) + std::strerror(errno)};
  Sink sink{&options, &events};
  sink.fd = fd;
  auto done = run(url, sink);
  bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  // The transfer's error is reported ahead of a failed flush. The file is not removed on failure
  // and may hold a partial body.
  if (!done) return done;
  if (!flushed) return UpdateError{std::string(texts::download_failed) + std::strerror(errno)};
  return {};
}

} // namespace plumdial::updater
