/*
 * Holds the pairing sessions while one thread waits for a verdict and another gives it. One mutex
 * guards the list, and each new session or verdict wakes all waiters, which then test their own
 * condition again.
 */
#include "dev_service/pairings.h"

#include <algorithm>
#include <random>

#include "dev_service/keys.h"
#include "dev_service/refusal.h"

namespace dev_service {

PairingSession Pairings::open(std::string device_name) {
  const PairingSession opened{
      .pairing = {.session_id = random_token(),
                  .code = fmt::format("{:06}", std::random_device()() % 1'000'000),
                  .device_name = std::move(device_name)},
      .secret = random_token()};
  const std::lock_guard lock(mutex_);
  sessions_.insert(sessions_.begin(), opened);
  changed_.notify_all();
  return opened;
}

void Pairings::decide(const std::string& session_id, Verdict verdict) {
  const std::lock_guard lock(mutex_);
  session(session_id).verdict = std::move(verdict);
  changed_.notify_all();
}

Verdict Pairings::await_verdict(const std::string& session_id, const std::string& secret,
                                std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (session(session_id).secret != secret) throw unauthorized();
  // The session is looked up at each test, because `open` inserts at the front and shifts the
  // others.
  changed_.wait(lock, stop, [&] { return session(session_id).verdict.has_value(); });
  return session(session_id).verdict.value_or(Verdict{});
}

std::optional<Pairing> Pairings::await_undecided(base::Duration patience) {
  const auto newest = [&] {
    return std::ranges::find_if(sessions_, [](const auto& session) { return !session.verdict; });
  };
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, patience, [&] { return newest() != sessions_.end(); })) return {};
  // The lock is still held, so the session that ended the wait is still there.
  return newest()->pairing;
}

// The caller must hold `mutex_` for as long as it uses the reference.
PairingSession& Pairings::session(const std::string& id) {
  const auto found = std::ranges::find_if(
      sessions_, [&](const auto& session) { return session.pairing.session_id == id; });
  if (found == sessions_.end()) throw not_found("pairing session");
  return *found;
}

}  // namespace dev_service
