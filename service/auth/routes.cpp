/*
 * Gathers the endpoint families on one router, all handed the same AuthService, which must outlive
 * the router because the page handlers keep a reference.
 */
#include "auth/routes.hpp"

namespace plumdial::auth {

void register_routes(http::Router &router, AuthService &service) {
  register_signup(router, service);
  register_token(router, service);
  register_user(router, service);
  register_logout(router, service);
  register_recover(router, service);
  register_verify(router, service);
  register_authorize(router, service);
  register_pages(router, service);
  register_settings(router, service);
}

} // namespace plumdial::auth
