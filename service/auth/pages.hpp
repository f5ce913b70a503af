// The service's own small pages: the sign-in page behind /authorize, the
// password reset page and the plain message pages around them. Server-rendered
// HTML with every value escaped, styles inline under a per-response nonce, and
// a content security policy that allows nothing else: no scripts at all, forms
// that post only to this origin (and redirect only into the app).
#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"

namespace plumdial::auth::pages {

// Both forms that take a new password twice (signing up, resetting) answer a
// second entry that differs with this.
inline constexpr std::string_view kPasswordsDiffer = "Those passwords don’t match. Give them another look.";
// Every page that met a rate limit says this.
inline constexpr std::string_view kTooManyTries = "A few too many attempts. Wait a moment, then try again.";
// What a page that can't go on asks for: the way back in is through the app.
inline constexpr std::string_view kStartAgain = "Start signing in again from Plumdial.";

std::string escape_html(std::string_view text);

// A complete page: the title as heading, then `content` (already HTML).
http::Response page(int status, std::string_view title, std::string_view content);

http::Response message(int status, std::string_view title, std::string_view text);

// 303 to the location: after a post, the browser follows with a GET.
http::Response see_other(const std::string &location);

// The page for a failure the reader can do nothing about but retry.
http::Response server_trouble();

enum class Screen { SignIn, SignUp };

struct SignInView {
  Screen screen = Screen::SignIn;
  std::string form_token;
  std::string email;       // typed before, shown again after an error
  std::string error;       // a sentence, or empty
  std::string switch_href; // the same page on the other screen
  std::string provider;    // what the app asked for: "google", "apple"
};

std::string sign_in_content(const SignInView &view);

struct ResetView {
  std::string form_token;
  std::string error;
};

std::string reset_content(const ResetView &view);

} // namespace plumdial::auth::pages
