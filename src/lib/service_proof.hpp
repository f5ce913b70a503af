#pragma once
// Telling this user's own calendar service from anything else on its port. Any program
// can answer {"service":"plumdial"}; only a service of this user can read the key in the
// user's runtime directory, so only it can answer a fresh challenge with the HMAC the
// shell computes from the same key. Another user's service (on a shared machine) or a
// squatter on the port fails the check and never sees this user's password.
//
// The proof also names the port the service listens on and the user it runs as, and the
// shell checks it against the port its own socket reached and its own user: a relay on
// another port in front of a real service passes on a proof for the wrong port.
#include <optional>
#include <string>
#include <string_view>

namespace plumdial {

// <runtime directory>/plumdial/service.key, where every service of the user keeps it.
std::string service_key_path(std::string_view runtime_dir);

// The key, or nothing when the file is missing, not a regular file owned by this user,
// or open to anyone else: a key others can read proves nothing.
std::optional<std::string> read_service_key(const std::string &path);

// 64 hexadecimal digits from the kernel's random source: never asked twice.
std::string new_challenge();

// Lowercase hexadecimal HMAC-SHA256 of the message under the key (both as text).
std::string expected_proof(std::string_view key, std::string_view message);

// What the service signs: the challenge, its listening port and its user, one a line
// after a fixed first line.
std::string proof_message(std::string_view challenge, int port, std::string_view user);

// This user as the proof names it: the decimal Unix user id.
std::string own_user();

// True when the health answer's body names Plumdial's service and proves the challenge
// under the key, for that port and this user. Without a key nothing can be proven.
bool proves_own_service(std::string_view health_body, const std::optional<std::string> &key, std::string_view challenge,
                        int port);

// The HTTP/1.x answer's body, or nothing when the status isn't 200.
std::optional<std::string_view> ok_body(std::string_view http_answer);

} // namespace plumdial
