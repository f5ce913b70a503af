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
                                   codes::kOverRequestRateLimit)) {
    return refused->status == 429
               ? pages::message(429, "Too many tries", "A few too many attempts. Wait a moment, then try again.")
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

  auto taken = service.store().take_link((*link)->token_digest);
  if (!taken || !*taken) return link_gone();
  auto user = service.store().user_by_id((*link)->user_id);
  if (!user || !*user || !service.store().confirm_email((*link)->user_id, service.now())) return link_gone();

  std::string location = (*link)->redirect_to;
  if (!(*link)->code_challenge.empty()) {
    auto code = service.issue_code(**user, (*link)->code_challenge, "email", "email/signup");
    if (auto *code_text = std::get_if<std::string>(&code))
      location = with_query_parameter(location, "code", *code_text);
  }
  return pages::see_other(location);
}

} // namespace

void register_verify(http::Router &router, AuthService &service) {
  router.add(http::Method::Get, std::string(kPrefix) + "/verify",
             [&service](const http::Request &request) { return verify(service, request); });
}

} // namespace plumdial::auth
