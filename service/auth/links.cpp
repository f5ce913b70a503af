/*
 * Prepares and mails the one-time links for confirming an account and resetting a password. The
 * helpers settle where a link leads, which PKCE challenge goes with it and whether the sending
 * limits allow another mail. send_link makes none of these checks itself; it stores the link and
 * passes the message to the outbox, so the checks belong before that call.
 */
#include "auth/links.hpp"

#include "auth/crypto.hpp"
#include "auth/pkce.hpp"

namespace plumdial::auth {

Result<std::string, AuthError> redirect_target(AuthService &service, const http::Request &request) {
  auto given = request.query_value("redirect_to");
  // An empty parameter counts as absent. The service's own page needs no allow-list entry.
  if (!given || given->empty()) return service.settings().site_origin + "/auth/callback";
  if (!service.redirects().allows(*given)) {
    return bad_request(codes::kValidationFailed, "redirect_to is not an allowed address");
  }
  return std::string(*given);
}

Result<std::string, AuthError> optional_challenge(const nlohmann::json &body) {
  auto challenge = body.find("code_challenge");
  // A JSON null means no challenge, just like a missing member, and the method is then not looked
  // at.
  if (challenge == body.end() || challenge->is_null()) return std::string();
  auto method = body.find("code_challenge_method");
  // The order matters: get<std::string>() throws on other types, so each type test comes before
  // its read, and the end() test before the iterator is used.
  if (!challenge->is_string() || !pkce::valid_challenge(challenge->get<std::string>()) || method == body.end() ||
      !method->is_string() || !pkce::supported_method(method->get<std::string>())) {
    return bad_request(codes::kValidationFailed, "code_challenge must be an S256 challenge");
  }
  return challenge->get<std::string>();
}

Result<void, AuthError> limit_mail(AuthService &service, const http::Request &request, std::string_view email) {
  const auto &limits = service.limiter().limits();
  // Despite its name, `refused` converts to false when the limit is hit. The recipient's limit is
  // consulted only once the client's has passed.
  if (auto refused = service.limit(limits.mail_per_client, request.remote_address, codes::kOverEmailSendRateLimit);
      !refused) {
    return refused;
  }
  return service.limit(limits.mail_per_recipient, email, codes::kOverEmailSendRateLimit);
}

Result<void, AuthError> send_link(AuthService &service, const storage::UserRecord &user, storage::LinkKind kind,
                                  std::string_view redirect_to, std::string_view code_challenge) {
  const auto now = service.now();
  const bool recovery = kind == storage::LinkKind::Recovery;
  // The raw token goes into the mailed address only; the record gets its digest.
  const std::string token = crypto::random_token();
  storage::LinkRecord link{crypto::token_digest(token),
                           user.id,
                           kind,
                           std::string(redirect_to),
                           std::string(code_challenge),
                           now,
                           now + (recovery ? kRecoveryLinkLifetimeSeconds : kConfirmationLinkLifetimeSeconds)};
  // Stored before the mail goes out, so a link that arrives already has its record.
  if (auto created = service.store().create_link(link); !created) return storage_failure(created.error().message);

  // The redirect address may hold & or # of its own, which would cut the parameter short unless
  // encoded.
  const std::string address = service.settings().site_origin + "/auth/v1/verify?token=" + token +
                              "&type=" + (recovery ? "recovery" : "signup") +
                              "&redirect_to=" + percent_encode(redirect_to);
  Mail mail;
  mail.recipient = user.email;
  // The lifetimes in both texts are written by hand and must change together with the constants
  // used above.
  if (recovery) {
    mail.subject = "Reset your Plumdial password";
    mail.text = "Someone asked to reset the password of your Plumdial account.\n\n"
                "Open this link to choose a new password:\n\n" +
                address +
                "\n\nThe link works once, within an hour. If you didn’t ask for this, you can ignore this email; "
                "your password stays as it is.\n";
  } else {
    mail.subject = "Confirm your Plumdial account";
    mail.text = "Welcome to Plumdial.\n\nOpen this link to confirm your email address:\n\n" + address +
                "\n\nThe link works once, within 24 hours. If you didn’t create a Plumdial account, you can ignore "
                "this email.\n";
  }
  if (auto sent = service.outbox().send(mail, now); !sent) return storage_failure(sent.error().message);
  return {};
}

} // namespace plumdial::auth
