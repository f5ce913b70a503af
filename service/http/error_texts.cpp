/*
 * Picks the user-facing sentence for a failure, either from an HTTP status or from the message of
 * a failed store operation.
 */
#include "http/error_texts.hpp"

#include "common/store_refusal.hpp"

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
  // An unlisted 503 gets kInternal, an unlisted 409 gets kGeneric.
  default: return status >= 500 ? kInternal : kGeneric;
  }
}

std::string_view for_store_failure(std::string_view detail, std::string_view otherwise) {
  switch (store_refusal_in(detail)) {
  case StoreRefusal::NoRoom: return kDiskFull;
  case StoreRefusal::ReadOnly: return kDataReadOnly;
  case StoreRefusal::None: break;
  }
  // This is the caller's own view, so its text must outlive the result.
  return otherwise;
}

} // namespace plumdial::http::texts
