/*
 * Sends one finished message over SMTP with libcurl's blocking interface. Each call sets up a
 * fresh handle, and libcurl pulls the text through read_message during the transfer.
 * check_relay_url is a separate test that looks only at the address text and opens no connection.
 */
#include "auth/mail_relay.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace plumdial::auth {

namespace {

// Refers to the message without copying it, so the message must outlive the transfer.
struct Upload {
  const std::string &text;
  std::size_t at = 0;
};

std::size_t read_message(char *buffer, std::size_t size, std::size_t count, void *data) {
  auto &upload = *static_cast<Upload *>(data);
  // With 100 bytes left and room for 64, the calls return 64, 36 and then 0, which tells libcurl
  // that the message is complete.
  const std::size_t n = std::min(size * count, upload.text.size() - upload.at);
  std::copy_n(upload.text.data() + upload.at, n, buffer);
  upload.at += n;
  return n;
}

struct CurlFree {
  void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

Result<void> check_relay_url(std::string_view url) {
  if (!url.starts_with("smtp://") && !url.starts_with("smtps://")) {
    return Error{"the mail relay must be an smtp:// or smtps:// address"};
  }
  const auto host = url.substr(url.find("://") + 3);
  if (host.empty() || host.front() == ':' || host.front() == '/') return Error{"the mail relay address names no host"};
  if (host.find('@') != std::string_view::npos)
    return Error{"put the relay's login in --smtp-user, not in its address"};
  return {};
}

Result<void> send_through_relay(const MailRelay &relay, const std::string &recipient, const std::string &message) {
  // Runs once per process, even with several threads arriving together; a failure is remembered
  // and not tried again.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return Error{"couldn’t start the mail client"};
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error{"couldn’t start the mail client"};
  std::unique_ptr<curl_slist, ListFree> recipients(curl_slist_append(nullptr, ("<" + recipient + ">").c_str()));
  Upload upload{message};
  char problem[CURL_ERROR_SIZE] = {};
  auto *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, relay.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // TLS or nothing: smtp:// must be upgraded with STARTTLS.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // The first option checks the certificate's chain, the second that it was issued for this host;
  // neither covers the other.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (relay.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, relay.ca_file->c_str());
  if (!relay.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, relay.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, relay.password.c_str());
  }
  // libcurl copies string options, so this temporary may go. The recipient list, upload state and
  // error buffer are kept as pointers and must last until the transfer ends.
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + relay.from + ">").c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_message);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // The 30 seconds cover the whole transfer, connecting included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for timeouts, which is unsafe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, problem);
  // Some failures leave the buffer empty; the general text for the code is used then.
  if (auto done = curl_easy_perform(c); done != CURLE_OK) {
    // libcurl's text names the host and the failure, never the password.
    return Error{std::string("the mail relay refused the message: ") +
                 (problem[0] ? problem : curl_easy_strerror(done))};
  }
  return {};
}

} // namespace plumdial::auth
