// GET /auth/v1/settings
//
// Which ways of signing in this identity service offers, in the shape of the
// hosted service's settings answer: `external` names every provider with
// whether it is on. E-mail and password always are; Google and Apple only
// when the deployment says it has them, so the app never offers a provider
// button that would lead somewhere else than the user expects.
#include "auth/endpoint.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

void register_settings(http::Router &router, AuthService &service) {
  route_auth(router, service, http::Method::Get, "/settings",
             [&service](const http::Request &, const nlohmann::json &) -> AuthResult {
               const auto &settings = service.settings();
               nlohmann::json external = {{"email", true}};
               for (const auto provider : kSignInProviders) external[provider] = settings.offers(provider);
               return AuthReply{200,
                                {{"external", std::move(external)},
                                 {"disable_signup", false},
                                 {"mailer_autoconfirm", !settings.require_email_confirmation}}};
             });
}

} // namespace plumdial::auth
