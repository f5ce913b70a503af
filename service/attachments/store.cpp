/*
 * Keeps uploads on disk as a JSON record plus a file of bytes, both named by a random id. start()
 * checks the request and creates the pair, append() adds chunks in order to the .part file and
 * renames it to .file when complete, and finished() hands out the path to the owner. The record's
 * `received` count decides where the next chunk goes and whether the upload is done. sweep()
 * deletes uploads left unfinished too long. These four hold mutex_ while they work on the files;
 * the private helpers expect the caller to hold it.
 */
#include "attachments/store.hpp"

#include <fstream>
#include <regex>
#include <vector>

#include <nlohmann/json.hpp>

#include "attachments/texts.hpp"
#include "common/crypto.hpp"
#include "common/private_dir.hpp"

namespace plumdial::attachments {

namespace fs = std::filesystem;

namespace {

Refusal refusal(int status, std::string_view message) { return Refusal{status, std::string(message)}; }

std::int64_t seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

// The limit counts bytes, not characters. Bytes from 0x80 up pass, so UTF-8 names such as "Q3 plan
// – draft.txt" are accepted, while "../../.bashrc" fails at its first slash. The name is kept as
// data; paths on disk are built from the id.
bool acceptable_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  if (name.find_first_not_of(' ') == std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// The whole string must match, so "text/html\r\nX: y" is refused, and so is a type with parameters
// such as "text/plain; charset=utf-8". The length is checked first, which bounds the work of the
// regex.
bool acceptable_mime_type(std::string_view type) {
  if (type.empty() || type.size() > kMaxMimeTypeLength) return false;
  static const std::regex kType(R"([A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*)");
  return std::regex_match(type.begin(), type.end(), kType);
}

std::string served_content_type(std::string_view stored) {
  // Types a browser shows without running anything from the file. HTML, SVG
  // and the like would run as this service's own page, so they go out as
  // plain bytes.
  static constexpr std::string_view kInert[] = {"image/png",  "image/jpeg",      "image/gif",
                                                "image/webp", "application/pdf", "text/plain"};
  // Compared in lower case, so "Image/PNG" is served as image/png.
  std::string lowered(stored);
  for (auto &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto inert : kInert) {
    if (lowered == inert) return inert == "text/plain" ? "text/plain; charset=utf-8" : std::string(inert);
  }
  return "application/octet-stream";
}

// Matches the hex form of the 16 random bytes start() draws. read_meta() depends on it before
// building a path: with no dots or slashes allowed, an id from a request can't lead out of the
// folder.
bool looks_like_id(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

AttachmentStore::AttachmentStore(fs::path dir, Clock now) : dir_(std::move(dir)), now_(std::move(now)) {}

fs::path AttachmentStore::meta_path(std::string_view id) const { return dir_ / (std::string(id) + ".json"); }
fs::path AttachmentStore::part_path(std::string_view id) const { return dir_ / (std::string(id) + ".part"); }
fs::path AttachmentStore::file_path(std::string_view id) const { return dir_ / (std::string(id) + ".file"); }

Result<void> AttachmentStore::ensure_dir() const { return ensure_private_directory(dir_); }

// An id of the wrong form, a missing record, broken JSON and a record without an owner all come
// back as nothing, which callers treat as an unknown upload.
std::optional<FileInfo> AttachmentStore::read_meta(std::string_view id) const {
  if (!looks_like_id(id)) return std::nullopt;
  std::ifstream in(meta_path(id));
  if (!in) return std::nullopt;
  auto meta = nlohmann::json::parse(in, nullptr, false);
  if (!meta.is_object()) return std::nullopt;
  FileInfo info;
  info.id = std::string(id);
  info.owner = meta.value("owner", "");
  info.name = meta.value("name", "");
  info.mime_type = meta.value("mimeType", "");
  info.size = meta.value("size", std::uint64_t{0});
  info.received = meta.value("received", std::uint64_t{0});
  if (info.owner.empty()) return std::nullopt;
  return info;
}

Result<void> AttachmentStore::write_meta(const FileInfo &info) const {
  // Written aside and renamed, so a crash leaves the old record or the new one.
  const auto target = meta_path(info.id);
  // The extension of this name is ".new", so sweep(), which picks out ".json", passes over a
  // leftover one. Each write also refreshes `touched`, so an accepted chunk restarts the time
  // until the upload counts as abandoned.
  const auto aside = dir_ / (info.id + ".json.new");
  {
    std::ofstream out(aside, std::ios::trunc);
    out << nlohmann::json{{"owner", info.owner}, {"name", info.name},         {"mimeType", info.mime_type},
                          {"size", info.size},   {"received", info.received}, {"touched", seconds(now_())}}
               .dump();
    if (!out.flush()) return Error{"couldn’t write " + aside.string()};
  }
  std::error_code failed;
  fs::rename(aside, target, failed);
  if (failed) return Error{"couldn’t keep " + target.string() + ": " + failed.message()};
  return {};
}

Result<std::string, Refusal> AttachmentStore::start(const std::string &owner, std::string_view name, std::uint64_t size,
                                                    std::string_view mime_type) {
  if (!acceptable_name(name)) return refusal(400, texts::kBadName);
  if (!acceptable_mime_type(mime_type)) return refusal(400, texts::kBadType);
  if (size == 0) return refusal(400, texts::kEmptyFile);
  if (size > kMaxFileBytes) return refusal(413, texts::kTooLarge);
  // sweep() locks mutex_ itself, so it has to run before the lock below is taken.
  sweep();
  std::lock_guard lock(mutex_);
  if (!ensure_dir()) return refusal(500, texts::kStoreFailed);
  FileInfo info{.id = crypto::to_hex(crypto::random_bytes(16)),
                .owner = owner,
                .name = std::string(name),
                .mime_type = std::string(mime_type),
                .size = size,
                .received = 0};
  // The empty file must exist before the first chunk, because append() opens it for update and
  // that mode doesn't create files.
  if (!std::ofstream(part_path(info.id), std::ios::binary | std::ios::trunc)) return refusal(500, texts::kStoreFailed);
  if (!write_meta(info)) {
    std::error_code ignored;
    // sweep() finds uploads by their records, so a .part file without one would stay for good.
    fs::remove(part_path(info.id), ignored);
    return refusal(500, texts::kStoreFailed);
  }
  return info.id;
}

Result<FileInfo, Refusal> AttachmentStore::append(const std::string &owner, std::string_view id, std::uint64_t offset,
                                                  std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto info = read_meta(id);
  // An unknown id, another user's upload and one already complete get the same answer. Past this
  // line `received` is below `size`, so the subtraction further down can't wrap around.
  if (!info || info->owner != owner || info->received >= info->size) return refusal(404, texts::kUnknownUpload);
  if (offset != info->received) return refusal(409, texts::kWrongOffset);
  if (bytes.empty() || bytes.size() > kMaxChunkBytes) return refusal(413, texts::kChunkTooLarge);
  // Compares with the room left instead of adding, which avoids overflow: with 4 of 10 bytes
  // received, 6 more fit and 7 are refused.
  if (bytes.size() > info->size - info->received) return refusal(413, texts::kTooLarge);
  {
    // Opened for update and positioned at `received`: bytes past it from an
    // attempt that failed before its record was written are overwritten.
    std::fstream out(part_path(id), std::ios::binary | std::ios::in | std::ios::out);
    if (!out) return refusal(404, texts::kUnknownUpload);
    out.seekp(static_cast<std::streamoff>(info->received));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return refusal(500, texts::kStoreFailed);
  }
  info->received += bytes.size();
  if (info->received == info->size) {
    std::error_code failed;
    // The length is fixed and the file renamed before the record is written, so no record says
    // complete while the bytes still carry the .part name.
    fs::resize_file(part_path(id), info->size, failed);
    if (!failed) fs::rename(part_path(id), file_path(id), failed);
    if (failed) return refusal(500, texts::kStoreFailed);
  }
  if (!write_meta(*info)) return refusal(500, texts::kStoreFailed);
  return *info;
}

std::optional<std::pair<FileInfo, fs::path>> AttachmentStore::finished(const std::string &owner, std::string_view id) {
  std::lock_guard lock(mutex_);
  auto info = read_meta(id);
  if (!info || info->owner != owner || info->received != info->size) return std::nullopt;
  auto path = file_path(id);
  std::error_code failed;
  // A complete record isn't enough: the file may be gone from the folder, and then it counts as
  // not found.
  if (!fs::is_regular_file(path, failed)) return std::nullopt;
  return std::pair{*info, path};
}

std::size_t AttachmentStore::sweep() {
  std::lock_guard lock(mutex_);
  std::error_code failed;
  if (!fs::is_directory(dir_, failed)) return 0;
  const auto cutoff = seconds(now_() - kAbandonedAfter);
  // Paths are gathered first because deleting entries while the iterator walks the folder leaves
  // open what it visits next.
  std::vector<fs::path> records;
  for (const auto &entry : fs::directory_iterator(dir_, failed)) {
    if (entry.path().extension() == ".json") records.push_back(entry.path());
  }
  std::size_t removed = 0;
  for (const auto &record : records) {
    const auto id = record.stem().string();
    std::ifstream in(record);
    auto meta = nlohmann::json::parse(in, nullptr, false);
    if (!meta.is_object()) continue;
    // Finished uploads stay however old they are. A record lacking both numbers compares 0 with 0
    // and is left alone too.
    if (meta.value("received", std::uint64_t{0}) >= meta.value("size", std::uint64_t{0})) continue;
    if (meta.value("touched", std::int64_t{0}) > cutoff) continue;
    in.close();
    // The bytes go before the record: if the service stops in between, the record remains and a
    // later sweep can finish the job.
    fs::remove(part_path(id), failed);
    fs::remove(record, failed);
    ++removed;
  }
  return removed;
}

} // namespace plumdial::attachments
