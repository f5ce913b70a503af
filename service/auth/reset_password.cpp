// The service's pages at /auth/: where e-mail links and redirects end in the
// browser.
//
// GET  /auth/reset-password?token=…  the form for a new password, while the
//                                    recovery link is unspent and current
// POST /auth/reset-password          sets it, spends the link, confirms the
//                                    address (the link proved it) and ends
//                                    every session of the account
// GET  /auth/callback                the landing page after a confirmation
#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/endpoint.hpp"
#include "auth/forms.hpp"
#include "auth/pages.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

namespace {

constexpr std::string_view kPurpose = "reset-password";

http::Response link_gone() {
  return pages::message(400, "This link doesn’t work anymore",
                        "It was already used or is too old. Ask Plumdial for a new one.");
}

// The unspent, current recovery link with this digest.
std::optional<storage::LinkRecord> live_link(AuthService &service, std::string_view digest) {
  auto link = service.store().link_by_token(digest);
  if (!link || !*link || (*link)->kind != storage::LinkKind::Recovery || service.now() >= (*link)->expires_at) {
    return std::nullopt;
  }
  return **link;
}

http::Response form(AuthService &service, std::string_view digest, std::string error, int status) {
  pages::ResetView view;
  view.form_token = forms::sign_token({{"purpose", kPurpose}, {"link", digest}}, service.settings().jwt_secret,
                                      service.now() + forms::kFormLifetimeSeconds);
  view.error = std::move(error);
  return pages::page(status, "Choose a new password", pages::reset_content(view));
}

http::Response show(AuthService &service, const http::Request &request) {
  if (auto refused = service.limit(service.limiter().limits().verify_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    return pages::message(refused.error().status, "Too many tries", pages::kTooManyTries);
  }
  const auto token = request.query_value("token").value_or("");
  if (token.empty() || token.size() > 512) return link_gone();
  const auto digest = crypto::token_digest(token);
  if (!live_link(service, digest)) return link_gone();
  return form(service, digest, "", 200);
}

http::Response submit(AuthService &service, const http::Request &request) {
  if (!forms::same_origin_post(request, service.settings().own_origins)) {
    return pages::message(403, "This form can’t be sent from here", "Open the link from your email again.");
  }
  auto fields = forms::parse_urlencoded(request.body);
  if (!fields) return link_gone();
  auto field = [&](const char *name) {
    auto it = fields->find(name);
    return it == fields->end() ? std::string() : it->second;
  };
  auto payload = forms::open_token(field("form_token"), service.settings().jwt_secret, service.now());
  if (!payload || payload->value("purpose", "") != kPurpose) return link_gone();
  const std::string digest = payload->value("link", "");
  auto link = live_link(service, digest);
  if (!link) return link_gone();

  const auto password = field("password");
  if (password != field("confirm")) return form(service, digest, std::string(pages::kPasswordsDiffer), 400);
  if (auto weak = service.check_new_password(password); !weak) {
    return form(service, digest,
                weak.error().code == codes::kWeakPassword
                    ? "Choose a stronger password with letters, numbers, and symbols."
                    : "Use at most 128 characters.",
                weak.error().status);
  }
  auto hash = service.hasher().hash(password);
  if (!hash) return pages::server_trouble();
  // One transaction: a failure halfway leaves the link and the old password
  // as they were, and of two posts racing with one link only one gets it.
  auto reset = service.store().reset_password_with_link(digest, *hash, service.now());
  if (!reset) {
    storage_failure(reset.error().message);
    return pages::server_trouble();
  }
  if (!*reset) return link_gone(); // spent by a concurrent post
  return pages::message(200, "Your password is changed",
                        "Go back to Plumdial and sign in with your new password. Other devices were signed out.");
}

http::Response callback(const http::Request &request) {
  if (request.query_value("error_description") || request.query_value("error")) {
    return pages::message(400, "That didn’t work", "Go back to Plumdial and try again.");
  }
  return pages::message(200, "You’re all set", "Your email address is confirmed. Go back to Plumdial to continue.");
}

} // namespace

void register_pages(http::Router &router, AuthService &service) {
  router.add(http::Method::Get, "/auth/reset-password",
             [&service](const http::Request &request) { return show(service, request); });
  router.add(http::Method::Post, "/auth/reset-password",
             [&service](const http::Request &request) { return submit(service, request); });
  router.add(http::Method::Get, "/auth/callback", [](const http::Request &request) { return callback(request); });
}

} // namespace plumdial::auth
