// The identity service's routes: the JSON interface under /auth/v1/ that the
// Supabase Auth client library speaks, and the service's own pages under
// /auth/. One registration function per endpoint family.
#pragma once

#include "auth/service.hpp"
#include "http/router.hpp"

namespace plumdial::auth {

void register_routes(http::Router &router, AuthService &service);

void register_signup(http::Router &router, AuthService &service);    // POST /signup
void register_token(http::Router &router, AuthService &service);     // POST /token
void register_user(http::Router &router, AuthService &service);      // GET, PUT /user
void register_logout(http::Router &router, AuthService &service);    // POST /logout
void register_recover(http::Router &router, AuthService &service);   // POST /recover
void register_verify(http::Router &router, AuthService &service);    // GET /verify
void register_authorize(http::Router &router, AuthService &service); // GET, POST /authorize
void register_pages(http::Router &router, AuthService &service);     // /auth/reset-password, /auth/callback
void register_settings(http::Router &router, AuthService &service);  // GET /settings

} // namespace plumdial::auth
