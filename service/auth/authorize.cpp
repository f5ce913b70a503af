// GET /auth/v1/authorize?provider=google|apple&redirect_to=…&code_challenge=…&code_challenge_method=s256
//
// Where the client library sends the browser for a provider sign-in, for the
// providers the deployment turned on (see settings.cpp; a deployment that
// fronts this service with its own provider login). The service signs the
// user in with a Plumdial account on its own page (or creates one there),
// then sends the browser to redirect_to with a one-time code bound to the
// challenge, valid for five minutes. Only allow-listed redirect addresses are accepted; a bad
// request gets a page, never a redirect.
//
// POST /auth/v1/authorize is that page's form. The page's parameters travel
// inside its signed form token, so a post can't redirect elsewhere or swap
// the challenge.
#include "auth/accounts.hpp"
#include "auth/endpoint.hpp"
#include "auth/forms.hpp"
#include "auth/links.hpp"
#include "auth/pages.hpp"
#include "auth/pkce.hpp"
#include "auth/routes.hpp"
#include "http/error_texts.hpp"

namespace plumdial::auth {

namespace {

// Written into the form token and compared in submit, so a token signed with the same secret for
// another use doesn't open this form.
constexpr std::string_view kPurpose = "authorize";

http::Response invalid_start() { return pages::message(400, "This sign-in link isn’t valid", pages::kStartAgain); }

// What the GET request settled and the POST needs. submit fills it from the signed token, not from
// the posted address.
struct Flow {
  std::string provider;
  std::string redirect_to;
  std::string challenge;
};

// Rebuilds the current address so that it opens the other screen. An existing "screen" is dropped
// first, or switching back and forth would pile them up: "provider=google&screen=sign-up" becomes
// "provider=google" for sign-in. Sign-in is the default and needs no parameter.
std::string authorize_address(const http::Request &request, pages::Screen screen) {
  std::string address = std::string(kPrefix) + "/authorize?";
  bool first = true;
  for (const auto &[name, value] : request.query) {
    if (name == "screen") continue;
    address += (first ? "" : "&") + percent_encode(name) + "=" + percent_encode(value);
    first = false;
  }
  if (screen == pages::Screen::SignUp) address += std::string(first ? "" : "&") + "screen=sign-up";
  return address;
}

// Used for the first showing and for each one after an error. Every call signs a new token, so a
// page shown again starts with a full form lifetime.
http::Response form_page(AuthService &service, const Flow &flow, pages::SignInView view, int status,
                         const http::Request &request) {
  view.provider = flow.provider;
  view.form_token = forms::sign_token({{"purpose", kPurpose},
                                       {"provider", flow.provider},
                                       {"redirect_to", flow.redirect_to},
                                       {"challenge", flow.challenge}},
                                      service.settings().jwt_secret, service.now() + forms::kFormLifetimeSeconds);
  const bool sign_up = view.screen == pages::Screen::SignUp;
  // After a failed post `request` is the POST itself, so the link keeps the sign-in parameters
  // only if the form was posted to an address that still carries them.
  view.switch_href = authorize_address(request, sign_up ? pages::Screen::SignIn : pages::Screen::SignUp);
  return pages::page(status, sign_up ? "Create your Plumdial account" : "Sign in to Plumdial",
                     pages::sign_in_content(view));
}

http::Response show(AuthService &service, const http::Request &request) {
  if (auto refused = service.limit(service.limiter().limits().verify_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    // The limiter can also fail for reasons other than too many requests; those get the general
    // trouble page.
    return refused.error().status == 429 ? pages::message(429, "Too many tries", pages::kTooManyTries)
                                         : pages::server_trouble();
  }
  const auto provider = request.query_value("provider").value_or("");
  // A provider the deployment hasn't turned on is not offered by the app
  // either; this page must not stand in for it.
  if (!service.settings().offers(provider)) {
    return pages::message(400, "This sign-in method isn’t available", pages::kStartAgain);
  }
  const auto redirect_to = request.query_value("redirect_to").value_or("");
  const auto challenge = request.query_value("code_challenge").value_or("");
  const auto method = request.query_value("code_challenge_method").value_or("");
  // This must pass before form_page signs the values: submit takes them from the token and doesn't
  // check the redirect or the challenge again.
  if (!service.redirects().allows(redirect_to) || !pkce::valid_challenge(challenge) ||
      !pkce::supported_method(method)) {
    return invalid_start();
  }
  pages::SignInView view;
  // Without a "screen" parameter, or with another value, the sign-in form is shown.
  view.screen = request.query_value("screen") == "sign-up" ? pages::Screen::SignUp : pages::Screen::SignIn;
  return form_page(service, Flow{std::string(provider), std::string(redirect_to), std::string(challenge)}, view, 200,
                   request);
}

// Last step of a sign-in that needs no mail. The code is tied to the flow's challenge, so
// exchanging it takes the verifier held by whoever started the flow.
http::Response finish(AuthService &service, const Flow &flow, const storage::UserRecord &user) {
  auto code = service.issue_code(user, flow.challenge, "email", "password");
  if (std::holds_alternative<AuthError>(code)) return pages::server_trouble();
  return pages::see_other(with_query_parameter(flow.redirect_to, "code", std::get<std::string>(code)));
}

// Words for the page, since the errors' own messages are written for the JSON endpoints. Status is
// looked at before code, so a rate limit or server fault is never blamed on what the user typed.
// Codes without a sentence of their own fall through to a general one.
std::string sentence_for(const AuthError &error, bool sign_up) {
  if (error.status == 429) return std::string(pages::kTooManyTries);
  if (error.status >= 500) return std::string(http::texts::kInternal);
  if (error.code == codes::kEmailNotConfirmed) return "Confirm your email address first: open the link we sent you.";
  if (error.code == codes::kWeakPassword) return "Choose a stronger password with letters, numbers, and symbols.";
  if (error.code == codes::kEmailAddressInvalid) return "Enter a valid email address.";
  if (sign_up) return "We couldn’t create that account. Check your details and try again.";
  return "That email and password don’t match an account.";
}

// The checks run from cheap to costly: origin, body, token, then the account work. A post refused
// by the first three never reaches the password hasher or the sign-in limits.
http::Response submit(AuthService &service, const http::Request &request) {
  if (!forms::same_origin_post(request, service.settings().own_origins)) {
    return pages::message(403, "This form can’t be sent from here", pages::kStartAgain);
  }
  auto fields = forms::parse_urlencoded(request.body);
  if (!fields) return invalid_start();
  // A missing field reads as an empty string. A sign-up without "confirm" therefore counts as a
  // mismatch unless the password is empty too, and create_account checks that one.
  auto field = [&](const char *name) {
    auto it = fields->find(name);
    return it == fields->end() ? std::string() : it->second;
  };
  auto payload = forms::open_token(field("form_token"), service.settings().jwt_secret, service.now());
  // A token that can't be opened, for example a forged one, and a token for another purpose get
  // the same page.
  if (!payload || payload->value("purpose", "") != kPurpose) {
    return pages::message(400, "This page has expired", pages::kStartAgain);
  }
  const Flow flow{payload->value("provider", ""), payload->value("redirect_to", ""), payload->value("challenge", "")};
  // Anything other than "sign-up" is treated as a sign-in.
  const bool sign_up = field("intent") == "sign-up";
  pages::SignInView view;
  view.screen = sign_up ? pages::Screen::SignUp : pages::Screen::SignIn;
  // The address goes back into the form after an error; the password isn't copied into the view
  // and has to be typed again.
  view.email = field("email");
  const auto password = field("password");

  if (!sign_up) {
    auto user = check_password(service, request, view.email, password);
    if (auto *error = std::get_if<AuthError>(&user)) {
      view.error = sentence_for(*error, false);
      return form_page(service, flow, view, error->status, request);
    }
    return finish(service, flow, std::get<storage::UserRecord>(user));
  }

  // Compared first, so a typing slip uses up none of the sign-up or mail limits.
  if (password != field("confirm")) {
    view.error = std::string(pages::kPasswordsDiffer);
    return form_page(service, flow, view, 400, request);
  }
  const bool confirm = service.settings().require_email_confirmation;
  if (confirm) {
    // The mail limits come first, as on the JSON endpoint.
    std::optional<AuthError> refused;
    // limit_mail needs the normalised address, so it is worked out here, although create_account
    // does so again. Either failure lands in `refused` and is shown the same way.
    auto email = checked_email(view.email);
    if (auto *error = std::get_if<AuthError>(&email)) {
      refused = *error;
    } else {
      if (auto limited = limit_mail(service, request, std::get<std::string>(email)); !limited)
        refused = limited.error();
    }
    if (refused) {
      view.error = sentence_for(*refused, true);
      return form_page(service, flow, view, refused->status, request);
    }
  }
  // With confirmation switched off the account counts as confirmed from the start, so finish can
  // follow at once.
  auto created = create_account(service, request, NewAccount{view.email, password, nlohmann::json::object(), !confirm});
  if (auto *error = std::get_if<AuthError>(&created)) {
    view.error = sentence_for(*error, true);
    return form_page(service, flow, view, error->status, request);
  }
  const auto *taken = std::get_if<AlreadyRegistered>(&created);
  // Only without confirmation does the page admit that an address is taken. With it, a taken
  // address goes on to the same inbox page as a new one.
  if (taken && !confirm) {
    view.error = "There’s already an account with this email. Sign in instead.";
    // Set before form_page, which derives the title and the switch link from it.
    view.screen = pages::Screen::SignIn;
    return form_page(service, flow, view, 422, request);
  }
  if (!confirm) return finish(service, flow, std::get<storage::UserRecord>(created));

  const auto &user = taken ? taken->user : std::get<storage::UserRecord>(created);
  // A new account gets its link here, and so does a taken one that was never confirmed. A
  // confirmed one gets no mail, yet the page below reads the same, so the answer doesn't tell
  // whether the account existed.
  if (!user.email_confirmed_at) {
    // The link carries the redirect and the challenge, so the sign-in can continue from the mail.
    if (auto failed = send_link(service, user, storage::LinkKind::Confirmation, flow.redirect_to, flow.challenge);
        !failed) {
      return pages::server_trouble();
    }
  }
  return pages::message(200, "Check your inbox",
                        "We sent a link to " + user.email +
                            ". Open it to confirm your address, and Plumdial will take it from there.");
}

} // namespace

// The handlers hold `service` by reference, so it must outlive the router.
void register_authorize(http::Router &router, AuthService &service) {
  const std::string path = std::string(kPrefix) + "/authorize";
  router.add(http::Method::Get, path, [&service](const http::Request &request) { return show(service, request); });
  router.add(http::Method::Post, path, [&service](const http::Request &request) { return submit(service, request); });
}

} // namespace plumdial::auth
