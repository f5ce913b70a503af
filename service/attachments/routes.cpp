/*
 * Turns HTTP requests into calls on one AttachmentStore and the store's results back into answers.
 * A POST without form parts goes to begin(), which opens an upload and returns its token; POSTs
 * with form parts go to chunk() with that token until all bytes are in, and the last answer
 * carries the link that download() serves. The route lambdas check request.caller first because
 * the handlers dereference it. They hold the store by reference, so it must outlive the router.
 */
#include "attachments/routes.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "attachments/texts.hpp"
#include "http/json_route.hpp"

namespace plumdial::attachments {

namespace {

http::Response json_answer(int status, const nlohmann::json &body) {
  http::Response response;
  response.status = status;
  response.content_type = std::string(http::kJsonContentType);
  response.body = http::dump_json(body);
  return response;
}

http::Response refused(const Refusal &refusal) {
  return http::to_response(http::JsonError{refusal.status, refusal.message});
}

// The pointer leads into request.form_parts and is good only as long as the request is. When a
// name occurs twice, the first part wins.
const http::FormPart *part(const http::Request &request, std::string_view name) {
  for (const auto &p : request.form_parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// At most 19 digits, so even 9999999999999999999 fits in 64 bits. from_chars accepts no sign for
// an unsigned value and stops at the first non-digit: "-0" fails outright, and "0x0" fails because
// parsing ends at the x.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

http::Response begin(AttachmentStore &store, const http::Request &request) {
  auto body = http::read_json_body(request);
  if (!body) return http::to_response(body.error());
  const auto &b = *body;
  // Each lookup follows its contains() check because [] on a const JSON object needs the key to
  // exist. is_number_unsigned() turns away both -4 and 4.5; mimeType may be absent but not of
  // another type.
  if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || !b.contains("size") ||
      !b["size"].is_number_unsigned() || (b.contains("mimeType") && !b["mimeType"].is_string())) {
    return refused({400, std::string(texts::kUnreadable)});
  }
  // Files live beside the calendars this service keeps; a provider's event
  // would carry a link its own servers and other apps can't open.
  if (!b.contains("accountId") || b["accountId"] != "local:" + request.caller->user_id) {
    return refused({422, std::string(texts::kNotLocal)});
  }
  const std::string type = b.value("mimeType", std::string("application/octet-stream"));
  auto started =
      store.start(request.caller->user_id, b["name"].get<std::string>(), b["size"].get<std::uint64_t>(), type);
  if (!started) return refused(started.error());
  return json_answer(200, {{"upload", *started}});
}

http::Response chunk(AttachmentStore &store, const http::Request &request) {
  const auto *upload = part(request, "upload");
  const auto *offset_part = part(request, "offset");
  const auto *bytes = part(request, "chunk");
  if (!upload || !offset_part || !bytes) return refused({400, std::string(texts::kUnreadable)});
  auto offset = decimal(offset_part->content);
  if (!offset) return refused({409, std::string(texts::kWrongOffset)});
  auto added = store.append(request.caller->user_id, upload->content, *offset, bytes->content);
  if (!added) return refused(added.error());
  // With 10 bytes declared, a first chunk of 4 answers {"offset": 4} and the next 6 bring the
  // attachment. The upload token lives on as the id at the end of fileUrl.
  if (added->received < added->size) return json_answer(200, {{"offset", added->received}});
  return json_answer(200, {{"attachment",
                            {{"fileUrl", std::string(kDownloadPrefix) + added->id},
                             {"title", added->name},
                             {"mimeType", added->mime_type}}}});
}

// RFC 6266: an ASCII fallback with anything doubtful replaced, and the real
// name percent-encoded for clients that read filename*.
std::string disposition(std::string_view name) {
  std::string fallback;
  std::ostringstream encoded;
  // Goes byte by byte, not by character: the three bytes of an en dash become "___" in the
  // fallback and %E2%80%93 in the encoded name. Quotes, backslashes and control bytes turn into
  // '_', so a name can't end the quoted string or the header line.
  for (unsigned char c : name) {
    fallback += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%' && c != ';') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded << static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded << '%' << kHex[c >> 4] << kHex[c & 15];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded.str();
}

http::Response download(AttachmentStore &store, const http::Request &request) {
  const auto id = request.path_params.at("id");
  // Someone else's file gets the same 404 as one that doesn't exist, so the answer doesn't reveal
  // which ids are taken.
  auto found = store.finished(request.caller->user_id, id);
  if (!found) return refused({404, std::string(texts::kNoSuchFile)});
  std::ifstream in(found->second, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that couldn't be opened leaves the stream failed without reaching its end, which
  // answers 500 instead of an empty download.
  if (!in && !in.eof()) return refused({500, std::string(texts::kNoSuchFile)});
  http::Response response;
  response.status = 200;
  response.content_type = served_content_type(found->first.mime_type);
  response.body = std::move(bytes).str();
  response.headers.set("Content-Disposition", disposition(found->first.name));
  // Makes browsers keep to the declared type instead of guessing another one, such as HTML, from
  // the bytes.
  response.headers.set("X-Content-Type-Options", "nosniff");
  // Even opened in a tab, the file runs nothing as this service's page.
  response.headers.set("Content-Security-Policy", "sandbox; default-src 'none'");
  response.headers.set("Cache-Control", "private, no-store");
  return response;
}

} // namespace

void register_attachment_routes(http::Router &router, AttachmentStore &store) {
  // Halves left by a service that stopped go now, not at the next upload.
  store.sweep();
  router.add(http::Method::Post, kUploadPath, [&store](const http::Request &request) {
    if (!request.caller) return refused({401, std::string(texts::kSignInNeeded)});
    return request.form_parts.empty() ? begin(store, request) : chunk(store, request);
  });
  router.add(http::Method::Get, std::string(kDownloadPrefix) + ":id", [&store](const http::Request &request) {
    if (!request.caller) return refused({401, std::string(texts::kSignInNeeded)});
    return download(store, request);
  });
}

} // namespace plumdial::attachments
