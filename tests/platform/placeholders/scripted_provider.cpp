/*
 * Plays the provider's side of a sync root: it answers fetches from strings in memory and writes
 * down callbacks and watch events as lines of text. The constructor registers the folder if need
 * be, then opens, watches and connects the root. A test scripts contents, answers and stalls from
 * its own thread while callbacks may run on others, so these and the recorded calls share mutex_.
 * Callbacks go through note, which records the text and looks up the answer scripted for exactly
 * that text.
 */
#include "platform/placeholders/scripted_provider.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/file.h"
#include "support/must.h"

namespace support {

using cloud::Request;
using cloud::Status;

platform::sync_roots::SyncRootInfo root_info(const std::string& id, const Path& folder) {
  return {.id = id, .display_name = "Test", .icon = "icon", .version = "1", .path = folder};
}

ScriptedProvider::ScriptedProvider(const Path& folder, base::Clock& clock) {
  // The path serves as the id, so a folder that is already registered is opened again and not
  // registered twice.
  if (!must(platform::sync_roots::find_root(folder.native()))) {
    must(platform::create_private_folders(folder));
    must(platform::sync_roots::register_root(root_info(folder, folder)));
  }
  root_ = must(cloud::SyncRoot::open(folder, clock));
  // Disconnecting resets only connection_, so this subscription lasts across a disconnect and a
  // later connect.
  watch_ = must(root_->watch([this](const auto& event) { saw(*event); }));
  connect();
}

void ScriptedProvider::connect() { connection_ = must(root_->connect(*this)); }

Path ScriptedProvider::add(const std::string& name, std::string content) {
  // The arguments are evaluated first, so the content is in place before the placeholder exists
  // and can be fetched.
  must(root_->create(root_->path() / name, serve(name, std::move(content)), {name, "first"}));
  return root_->path() / name;
}

Path ScriptedProvider::add_folder(const std::string& name) {
  must(root_->create(root_->path() / name, {.kind = cloud::ItemKind::Folder, .time = kTime},
                     {name}));
  return root_->path() / name;
}

cloud::Metadata ScriptedProvider::serve(const std::string& identity, std::string content) {
  const std::lock_guard lock(mutex_);
  // This replaces the pointer and not the string, so a fetch under way keeps the whole old
  // content.
  const auto& served = contents_[identity] = std::make_shared<std::string>(std::move(content));
  return {.size = served->size(), .time = kTime};
}

void ScriptedProvider::answer(const std::string& call, Status status) {
  const std::lock_guard lock(mutex_);
  // The key is the full recorded text, such as "rename a b", and the answer holds for later calls
  // with the same text too.
  answers_[call] = status;
}

void ScriptedProvider::stall(const std::string& identity) {
  const std::lock_guard lock(mutex_);
  stalled_.insert(identity);
}

void ScriptedProvider::resume() {
  const std::lock_guard lock(mutex_);
  stalled_.clear();
  changed_.notify_all();
}

std::ptrdiff_t ScriptedProvider::count(const std::string& call) const {
  const std::lock_guard lock(mutex_);
  return std::ranges::count(calls_, call);
}

std::vector<std::string> ScriptedProvider::calls(const std::set<std::string>& verbs) const {
  const std::lock_guard lock(mutex_);
  auto calls = calls_;
  // The verb ends at the first space, so "closed a (deleted)" is kept for "closed".
  std::erase_if(calls, [&](auto& call) { return !verbs.contains(call.substr(0, call.find(' '))); });
  return calls;
}

// Ignores the range asked for and sends the whole content in two parts: "remote" goes as "rem" and
// "ote". A scripted failure is returned between them, so it meets a file that is partly
// transferred.
Status ScriptedProvider::fetch_data(const Request& request, cloud::FetchTicket& ticket,
                                    cloud::ByteRange) {
  const auto& identity = request.label.identity;
  const auto answer = note("fetch " + identity);
  std::unique_lock lock(mutex_);
  const auto content = contents_.at(identity);
  lock.unlock();

  const std::string_view bytes = *content;
  const auto half = bytes.size() / 2;
  if (!ticket.transfer(0, bytes.substr(0, half))) return Status::Unsuccessful;
  if (answer != Status::Success) return answer;

  lock.lock();
  // Appended directly because note would lock mutex_ a second time. The first half has been
  // transferred by now, so whoever sees this entry knows that the fetch is half-way.
  if (stalled_.contains(identity)) calls_.push_back("stalled " + identity);
  changed_.wait(lock, [&] { return !stalled_.contains(identity) || ticket.cancelled(); });
  lock.unlock();
  return ticket.transfer(half, bytes.substr(half)) ? Status::Success : Status::Unsuccessful;
}

void ScriptedProvider::cancel_fetch_data(const Request& request) {
  note("cancel " + request.label.identity);
  // A stalled fetch looks at ticket.cancelled() only when it is woken.
  changed_.notify_all();
}

void ScriptedProvider::closed(const Request& request, cloud::CloseInfo info) {
  note(fmt::format("closed {}{}", below(request.path), info.deleted ? " (deleted)" : ""));
}

Status ScriptedProvider::delete_entry(const Request& request, cloud::Ticket& ticket,
                                      cloud::DeleteInfo) {
  return decide("delete " + below(request.path), ticket);
}

Status ScriptedProvider::rename(const Request& request, cloud::Ticket& ticket,
                                const cloud::RenameInfo& info) {
  return decide(fmt::format("rename {} {}", below(request.path), below(info.target)), ticket);
}

void ScriptedProvider::renamed(const Request& request, const Path& source) {
  note(fmt::format("renamed {} {}", below(source), below(request.path)));
}

void ScriptedProvider::state_changed(base::Result<std::vector<Path>> paths) {
  for (const auto& path : *paths) note("pin " + below(path));
}

void ScriptedProvider::saw(const cloud::Event& event) {
  constexpr std::array kKinds{"Access", "Create", "Modify", "Rename", "Remove"};
  // The names must stay in the order of the enumerators, whose values index them. A rename with
  // two paths reads "Rename a b", its capital setting it apart from the callback's "renamed".
  std::string call = kKinds.at(std::to_underlying(event.kind));
  for (const auto& path : event.paths) call += " " + below(path);
  note(call);
}

std::string ScriptedProvider::below(const Path& path) const {
  return base::path_below(root_->path(), path).value();
}

Status ScriptedProvider::note(const std::string& call) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(call);
  const auto answer = answers_.find(call);
  return answer == answers_.end() ? Status::Success : answer->second;
}

Status ScriptedProvider::decide(const std::string& call, cloud::Ticket& ticket) {
  // A scripted refusal returns before the ticket is passed.
  if (const auto answer = note(call); answer != Status::Success) return answer;
  return ticket.pass() ? Status::Success : Status::Unsuccessful;
}

}  // namespace support
