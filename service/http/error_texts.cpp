/*
 * Picks the fallback sentence for a status: some 4xx codes have their own, unlisted ones from 500
 * up share kInternal, and the rest get kGeneric.
 */
#include "http/error_texts.hpp"

namespace plumdial::http::texts {

std::string_view for_status(int status) {
  switch (status) {
  case 400: return kBadRequest;
  case 404: return kNotFound;
  case 405: return kMethodNotAllowed;
  case 413: return kPayloadTooLarge;
  case 414: return kUriTooLong;
  case 415: return kUnsupportedMediaType;
  case 431: return kHeadersTooLarge;
  default: return status >= 500 ? kInternal : kGeneric;
  }
}

} // namespace plumdial::http::texts
