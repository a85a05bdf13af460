#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/cloud_files.h"
#include "platform/sync_roots.h"

namespace support {

namespace cloud = platform::cloud_files;
using base::Path;

platform::sync_roots::SyncRootInfo root_info(const std::string& id, const Path& folder);

/// A connected provider that serves what it is given and notes what it is asked, as in "fetch a" or
/// "delete a". A placeholder's identity is the path below the root at which it was added.
class ScriptedProvider final : private cloud::Callbacks {
 public:
  static constexpr base::SystemTime kTime{std::chrono::seconds(1'700'000'000)};

  /// Creates and registers `folder`, if need be.
  explicit ScriptedProvider(const Path& folder, base::Clock& clock = base::Clock::system());

  cloud::SyncRoot& root() { return *root_; }
  void connect();
  void disconnect() { connection_.reset(); }

  // These return the path that programs use.
  Path add(const std::string& name, std::string content);
  Path add_folder(const std::string& name);

  /// Sets the content of the remote file, and gives what its placeholder should show.
  cloud::Metadata serve(const std::string& identity, std::string content);
  void answer(const std::string& call, cloud::Status status);

  /// Until `resume`, a fetch of this file stops half-way and notes "stalled NAME".
  void stall(const std::string& identity);
  void resume();

  std::ptrdiff_t count(const std::string& call) const;
  /// The notes that begin with one of `verbs`, in order.
  std::vector<std::string> calls(const std::set<std::string>& verbs) const;

 private:
  cloud::Status fetch_data(const cloud::Request& request, cloud::FetchTicket& ticket,
                           cloud::ByteRange required) override;
  void cancel_fetch_data(const cloud::Request& request) override;
  void closed(const cloud::Request& request, cloud::CloseInfo info) override;
  cloud::Status delete_entry(const cloud::Request& request, cloud::Ticket& ticket,
                             cloud::DeleteInfo info) override;
  cloud::Status rename(const cloud::Request& request, cloud::Ticket& ticket,
                       const cloud::RenameInfo& info) override;
  void renamed(const cloud::Request& request, const Path& source) override;
  void state_changed(base::Result<std::vector<Path>> paths) override;

  void saw(const cloud::Event& event);
  std::string below(const Path& path) const;
  cloud::Status note(const std::string& call);
  cloud::Status decide(const std::string& call, cloud::Ticket& ticket);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<const std::string>> contents_;
  std::map<std::string, cloud::Status> answers_;
  std::set<std::string> stalled_;
  std::vector<std::string> calls_;

  std::shared_ptr<cloud::SyncRoot> root_;
  std::unique_ptr<cloud::Subscription> watch_;
  std::unique_ptr<cloud::Subscription> connection_;
};

}  // namespace support
