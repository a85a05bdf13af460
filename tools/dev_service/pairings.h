#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/time.h"
#include "dev_service/records.h"

namespace dev_service {

struct Verdict {
  std::string status = "pending";
  std::optional<Key> key;
};

struct PairingSession {
  Pairing pairing;
  std::string secret;
  std::optional<Verdict> verdict;
};

/// The pairing sessions. Safe to use from any thread. Throws a `Refusal` for an unknown session.
class Pairings {
 public:
  PairingSession open(std::string device_name);
  void decide(const std::string& session_id, Verdict verdict);

  /// Waits for the verdict, which is "pending" if `stop` comes first.
  Verdict await_verdict(const std::string& session_id, const std::string& secret,
                        std::stop_token stop);

  /// Waits for a session without a verdict, and returns the newest.
  std::optional<Pairing> await_undecided(base::Duration patience);

 private:
  PairingSession& session(const std::string& id);

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<PairingSession> sessions_;  ///< Newest first.
};

}  // namespace dev_service
