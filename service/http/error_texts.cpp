#include "http/error_texts.hpp"

#include "storage/sqlite.hpp"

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

std::string_view for_store_failure(std::string_view detail, std::string_view otherwise) {
  switch (storage::sqlite::refusal_in(detail)) {
  case storage::sqlite::Refusal::NoRoom: return kDiskFull;
  case storage::sqlite::Refusal::ReadOnly: return kDataReadOnly;
  case storage::sqlite::Refusal::None: break;
  }
  return otherwise;
}

} // namespace plumdial::http::texts
