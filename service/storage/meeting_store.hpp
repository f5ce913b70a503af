// What the meeting invitations keep: which messages were handed to which
// guest, so that a change retried after a lost answer (or two writers racing)
// delivers each message once.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.hpp"

namespace plumdial::storage {

class MeetingStore {
public:
  virtual ~MeetingStore() = default;

  // Takes the delivery named by key: true the first time, false when it was
  // taken before.
  virtual Result<bool> claim_delivery(std::string_view key, std::int64_t now) = 0;
  // Gives a taken delivery back, for one that failed and may be tried again.
  virtual Result<void> release_delivery(std::string_view key) = 0;
};

} // namespace plumdial::storage
