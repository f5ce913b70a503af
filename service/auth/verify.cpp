// GET /auth/v1/verify?token=…&type=signup|recovery&redirect_to=…
//
// The address every e-mail link opens in the browser. A confirmation link is
// spent on use: it confirms the address and sends the browser on to the
// redirect stored with it, with a one-time code when the sign-up came with a
// PKCE challenge (the client that signed up holds the verifier). A recovery
// link leads to the reset page and is spent only when the new password is set.
#include "auth/crypto.hpp"
#include "auth/endpoint.hpp"
#include "auth/pages.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

namespace {

http::Response link_gone() {
  return pages::message(400, "This link doesn’t work anymore",
                        "It was already used or is too old. Ask Plumdial for a new one.");
}

http::Response verify(AuthService &service, const http::Request &request) {
  if (auto refused = service.limit(service.limiter().limits().verify_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    return refused.error().status == 429 ? pages::message(429, "Too many tries", pages::kTooManyTries)
                                         : pages::server_trouble();
  }
  const auto token = request.query_value("token").value_or("");
  const auto type = request.query_value("type").value_or("");
  const bool recovery = type == "recovery";
  if (token.empty() || token.size() > 512 || (!recovery && type != "signup" && type != "email")) return link_gone();

  auto link = service.store().link_by_token(crypto::token_digest(token));
  if (!link) {
    storage_failure(link.error().message);
    return pages::server_trouble();
  }
  if (!*link || service.now() >= (*link)->expires_at || ((*link)->kind == storage::LinkKind::Recovery) != recovery) {
    return link_gone();
  }
  if (recovery) return pages::see_other("/auth/reset-password?token=" + percent_encode(token));

  // Spending the link, confirming the address and beginning the code's flow
  // happen together or not at all: a failure halfway must leave the link
  // working, and of two clicks racing only one confirms.
  const auto now = service.now();
  const std::string code = crypto::random_uuid();
  const storage::FlowStateRecord flow{
      crypto::random_uuid(),     crypto::token_digest(code), "", "", "email", "email/signup", now,
      now + kCodeLifetimeSeconds};
  auto confirmed = service.store().confirm_with_link((*link)->token_digest, flow, now);
  if (!confirmed) {
    storage_failure(confirmed.error().message);
    return pages::server_trouble();
  }
  if (!*confirmed) return link_gone(); // spent by a concurrent click

  std::string location = (*confirmed)->redirect_to;
  if (!(*confirmed)->code_challenge.empty()) location = with_query_parameter(location, "code", code);
  return pages::see_other(location);
}

} // namespace

void register_verify(http::Router &router, AuthService &service) {
  router.add(http::Method::Get, std::string(kPrefix) + "/verify",
             [&service](const http::Request &request) { return verify(service, request); });
}

} // namespace plumdial::auth
