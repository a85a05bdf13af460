/*
 * Holds requests at a gate until it is opened, and picks the planned fault that strikes a request.
 */
#include "dev_service/faults.h"

#include "dev_service/request.h"

namespace dev_service {

bool Gate::pass(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++arrivals_;
  changed_.notify_all();
  // Returns the predicate's last value, so an open gate lets requests pass even after `stop`.
  return changed_.wait(lock, stop, [&] { return open_; });
}

void Gate::open() {
  const std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

bool Gate::is_open() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

bool Gate::await_arrivals(std::size_t count, base::Duration patience) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return arrivals_ >= count; });
}

void Faults::add(Route route, Fault fault, std::size_t times) {
  planned_.push_back({std::string(route), std::move(fault), times});
}

Fault Faults::take(const Request& request) {
  if (outage_) return {.moment = Moment::Before};

  // Spent faults go before the search, which keeps `times` from dropping below zero: with 2, two
  // requests are struck and the third take erases it.
  std::erase_if(planned_, [](const Planned& planned) {
    return planned.times == 0 || (planned.fault.gate && planned.fault.gate->is_open());
  });
  for (auto& planned : planned_) {
    if (matches(request, planned.route)) {
      --planned.times;
      return planned.fault;
    }
  }
  return {};
}

}  // namespace dev_service
