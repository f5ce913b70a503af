// POST /auth/v1/recover {email}?redirect_to=…
//
// Answers the same success whether or not the address has an account, so the
// endpoint can't be used to find out who does. The limits are counted per
// address typed, account or not, for the same reason.
#include "auth/accounts.hpp"
#include "auth/endpoint.hpp"
#include "auth/links.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

void register_recover(http::Router &router, AuthService &service) {
  route_auth(router, service, http::Method::Post, "/recover",
             [&service](const http::Request &request, const nlohmann::json &body) -> AuthResult {
               auto email = string_field(body, "email", 4096);
               if (auto *error = std::get_if<AuthError>(&email)) return *error;
               const auto &email_text = std::get<std::optional<std::string>>(email);
               if (!email_text || email_text->empty()) {
                 return bad_request(codes::kValidationFailed, "Password recovery requires an email");
               }
               auto normalized = checked_email(*email_text);
               if (auto *error = std::get_if<AuthError>(&normalized)) return *error;
               auto redirect = redirect_target(service, request);
               if (auto *error = std::get_if<AuthError>(&redirect)) return *error;
               if (auto refused = limit_mail(service, request, std::get<std::string>(normalized)); !refused)
                 return refused.error();

               auto user = service.store().user_by_email(std::get<std::string>(normalized));
               if (!user) return storage_failure(user.error().message);
               if (*user) {
                 if (auto failed =
                         send_link(service, **user, storage::LinkKind::Recovery, std::get<std::string>(redirect), "");
                     !failed) {
                   return failed.error();
                 }
               }
               return AuthReply{200, nlohmann::json::object()};
             });
}

} // namespace plumdial::auth
