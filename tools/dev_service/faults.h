#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/time.h"
#include "dev_service/records.h"
#include "dev_service/reply.h"

namespace dev_service {

/// Where held requests wait. Safe to use from any thread.
class Gate {
 public:
  /// Waits until the gate is open. False if `stop` came instead.
  bool pass(std::stop_token stop);

  void open();
  bool is_open() const;

  bool await_arrivals(std::size_t count, base::Duration patience) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::size_t arrivals_ = 0;
  bool open_ = false;
};

/// What goes wrong with one request. As it is made: nothing.
struct Fault {
  /// Lets the fault strike if this is its moment. False if the connection has to be cut.
  bool survive(Moment now, std::stop_token stop) const {
    return now != moment || (gate && gate->pass(stop));
  }

  std::optional<Reply> reply;    ///< Sent in place of handling the request.
  std::optional<Moment> moment;  ///< When the request waits at the gate or, without one, is cut.
  std::shared_ptr<Gate> gate;
};

/// The faults that wait for a request to strike.
class Faults {
 public:
  void add(Route route, Fault fault, std::size_t times);
  void clear() { planned_.clear(); }
  void set_outage(bool outage) { outage_ = outage; }

  /// Uses up the oldest fault that matches.
  Fault take(const Request& request);

 private:
  struct Planned {
    std::string route;
    Fault fault;
    std::size_t times;
  };

  std::vector<Planned> planned_;
  bool outage_ = false;
};

}  // namespace dev_service
