#include "auth/pages.hpp"

#include "auth/crypto.hpp"
#include "http/error_texts.hpp"

namespace plumdial::auth::pages {

namespace {

// Goes verbatim into the style element, so it must never contain a closing style tag. The dark
// scheme only redefines the colour variables. Fonts come from the system because the page's policy
// blocks loading any.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --ink: #1d1b26; --muted: #6b6878; --line: #dedbe6; --plum: #6d3fa8;
  --paper: #faf9fc; --card: #ffffff; --error: #b3261e; }
@media (prefers-color-scheme: dark) { :root { --ink: #eeeaf6; --muted: #a9a4b8; --line: #3a3646;
  --plum: #b690ef; --paper: #16141c; --card: #201d28; --error: #f2b8b5; } }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: var(--paper);
  color: var(--ink); font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
main { width: min(420px, calc(100vw - 32px)); background: var(--card); border: 1px solid var(--line);
  border-radius: 16px; padding: 32px; box-shadow: 0 8px 32px rgb(0 0 0 / 0.06); }
.mark { width: 36px; height: 36px; border-radius: 10px; background: var(--plum); margin-bottom: 16px; }
h1 { font-size: 22px; margin: 0 0 4px; letter-spacing: -0.01em; }
p { margin: 0 0 20px; color: var(--muted); }
label { display: block; font-weight: 600; font-size: 13px; margin: 14px 0 6px; }
input[type=email], input[type=password] { width: 100%; padding: 10px 12px; font: inherit; color: inherit;
  background: transparent; border: 1px solid var(--line); border-radius: 10px; }
input:focus { outline: 2px solid var(--plum); outline-offset: 1px; }
button { width: 100%; margin-top: 22px; padding: 11px; font: inherit; font-weight: 600; color: #fff;
  background: var(--plum); border: 0; border-radius: 10px; cursor: pointer; }
.error { color: var(--error); margin: 12px 0 0; }
.switch { margin: 20px 0 0; text-align: center; font-size: 14px; }
a { color: var(--plum); }
)css";

// Enough only for values inside quotes: in an unquoted attribute, a space would end the value.
std::string attribute(std::string_view text) { return escape_html(text); }

} // namespace

// Expects raw text, since escaping twice shows: "&amp;" would become "&amp;amp;". Each input
// character is handled once, so the ampersands it adds aren't escaped again. UTF-8 passes through
// unchanged, because the five special characters are ASCII.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out.push_back(c);
    }
  }
  return out;
}

http::Response page(int status, std::string_view title, std::string_view content) {
  // The style element and the policy header must carry the same nonce, or the browser drops the
  // styles.
  const std::string nonce = crypto::random_token(16);
  http::Response response;
  response.status = status;
  response.content_type = "text/html; charset=utf-8";
  response.body = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>" +
                  escape_html(title) +
                  " · Plumdial</title>"
                  "<style nonce=\"" +
                  nonce + "\">" + std::string(kStyle) +
                  "</style></head>"
                  "<body><main><div class=\"mark\" aria-hidden=\"true\"></div>"
                  "<h1>" +
                  escape_html(title) + "</h1>" + std::string(content) + "</main></body></html>\n";
  // form-action, frame-ancestors and base-uri don't fall back to default-src, so each is spelled
  // out. The app's scheme is in form-action because some browsers also apply it to the redirect
  // that follows a post. A style attribute in the content would be blocked, as the nonce covers
  // only the style element.
  response.headers.set("Content-Security-Policy",
                       "default-src 'none'; style-src 'nonce-" + nonce +
                           "'; form-action 'self' app.plumdial.desktop:; frame-ancestors 'none'; base-uri 'none'");
  // Says the same as frame-ancestors, for browsers that don't know that directive.
  response.headers.set("X-Frame-Options", "DENY");
  response.headers.set("X-Content-Type-Options", "nosniff");
  // The reset page's address carries its link token, so it never leaves the service. Not
  // "no-referrer": browsers then send `Origin: null` with the page's own form, which the
  // origin check must refuse.
  response.headers.set("Referrer-Policy", "same-origin");
  response.headers.set("Cache-Control", "no-store");
  return response;
}

// Takes plain text: markup in it is shown literally.
http::Response message(int status, std::string_view title, std::string_view text) {
  return page(status, title, "<p>" + escape_html(text) + "</p>");
}

http::Response see_other(const std::string &location) {
  http::Response response;
  response.status = 303;
  response.headers.set("Location", location);
  response.headers.set("Cache-Control", "no-store");
  // Unlike page(), this can withhold the referrer entirely, as it has no form whose post needs an
  // Origin.
  response.headers.set("Referrer-Policy", "no-referrer");
  return response;
}

http::Response server_trouble() { return message(500, "Something went wrong", http::texts::kInternal); }

std::string sign_in_content(const SignInView &view) {
  const bool sign_up = view.screen == Screen::SignUp;
  std::string html = "<p>" +
                     std::string(sign_up ? "Create your Plumdial account, then you’ll go straight back to the app."
                                         : "Use your Plumdial account to continue to the app.") +
                     "</p>";
  // An empty action posts back to the page's own address, query included, so parameters there
  // survive the post.
  html += "<form method=\"post\" action=\"\">";
  html += "<input type=\"hidden\" name=\"form_token\" value=\"" + attribute(view.form_token) + "\">";
  html += "<input type=\"hidden\" name=\"intent\" value=\"" + std::string(sign_up ? "sign-up" : "sign-in") + "\">";
  // The address is filled in again after an error; the password fields always start empty.
  html += "<label for=\"email\">Email address</label>"
          "<input id=\"email\" name=\"email\" type=\"email\" required maxlength=\"254\" autocomplete=\"username\" "
          "autocapitalize=\"none\" spellcheck=\"false\" value=\"" +
          attribute(view.email) + "\">";
  // Only sign-up sets a minimum length, so the browser never stops someone from signing in with a
  // shorter existing password. The autocomplete values tell password managers whether to offer a
  // new password or fill in the saved one. These limits bind only the browser's form; a post made
  // without it skips them.
  html +=
      "<label for=\"password\">Password</label>"
      "<input id=\"password\" name=\"password\" type=\"password\" required maxlength=\"128\" " +
      std::string(sign_up ? "minlength=\"8\" autocomplete=\"new-password\">" : "autocomplete=\"current-password\">");
  if (sign_up) {
    html += "<label for=\"confirm\">Confirm password</label>"
            "<input id=\"confirm\" name=\"confirm\" type=\"password\" required minlength=\"8\" maxlength=\"128\" "
            "autocomplete=\"new-password\">";
  }
  // The alert role makes screen readers announce the error.
  if (!view.error.empty()) html += "<p class=\"error\" role=\"alert\">" + escape_html(view.error) + "</p>";
  html += std::string("<button type=\"submit\">") + (sign_up ? "Create account" : "Sign in") + "</button></form>";
  // Escaping the link is harmless to its query: "&" is written as "&amp;" and the browser turns it
  // back.
  html += "<p class=\"switch\">" + std::string(sign_up ? "Already have an account? " : "New to Plumdial? ") +
          "<a href=\"" + attribute(view.switch_href) + "\">" + (sign_up ? "Sign in" : "Create an account") + "</a></p>";
  return html;
}

// Names no account in the form: the link token stays in the page's address, which the empty action
// posts back to.
std::string reset_content(const ResetView &view) {
  std::string html = "<p>Choose a new password for your Plumdial account.</p>";
  html += "<form method=\"post\" action=\"\">";
  html += "<input type=\"hidden\" name=\"form_token\" value=\"" + attribute(view.form_token) + "\">";
  html += "<label for=\"password\">New password</label>"
          "<input id=\"password\" name=\"password\" type=\"password\" required minlength=\"8\" maxlength=\"128\" "
          "autocomplete=\"new-password\">";
  // With no scripts on the page, the browser can't compare the two fields, so that is left to
  // whatever handles the post.
  html += "<label for=\"confirm\">Confirm new password</label>"
          "<input id=\"confirm\" name=\"confirm\" type=\"password\" required minlength=\"8\" maxlength=\"128\" "
          "autocomplete=\"new-password\">";
  if (!view.error.empty()) html += "<p class=\"error\" role=\"alert\">" + escape_html(view.error) + "</p>";
  html += "<button type=\"submit\">Set new password</button></form>";
  return html;
}

} // namespace plumdial::auth::pages
