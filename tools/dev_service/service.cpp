/*
 * Lets a test arrange, watch and disturb the service while clients use it over the network. Client
 * requests reach `Parts::handle` on connection threads, which applies a planned fault, logs the
 * request and has the API answer it. Calls from the test work on the same state directly, mostly
 * through `paths`. State, faults, log and TLS identities each have their own lock, and references
 * into the files are good only while the state's lock is held.
 */
#include "dev_service/service.h"

#include <algorithm>
#include <ranges>

#include "base/units.h"
#include "dev_service/api.h"
#include "dev_service/faults.h"
#include "dev_service/paths.h"
#include "dev_service/refusal.h"
#include "dev_service/request.h"
#include "dev_service/server.h"
#include "dev_service/tls.h"

namespace dev_service {
namespace {

/// How long a test waits for what should happen at once, in real time.
constexpr std::chrono::seconds kPatience{30};
constexpr std::size_t kLoggedBodySize = base::kKiB;

}  // namespace

// The server's handler is bound to the address of this object, so it must stay in place while the
// server runs.
struct Service::Parts {
  explicit Parts(base::Clock& clock) : state(State(clock)), api(clock, state, pairings) {}

  // Null means that no reply is sent. A fault before the API call leaves the files untouched,
  // while one after it loses only the reply.
  std::optional<Answer> handle(Request request, std::stop_token stop) {
    // Taken first, so that a test that has seen the request can plan for the next one.
    const auto fault = faults.lock()->take(request);
    // Must come before the request is moved into the API. Requests that a fault then cuts off are
    // logged as well.
    record(request);

    if (!fault.survive(Moment::Before, stop)) return std::nullopt;
    // A planned reply takes the place of the API call, so such a request has no effect.
    Answer answer{.reply = fault.reply ? *fault.reply : api.answer(std::move(request), stop)};
    if (!fault.survive(Moment::After, stop)) return std::nullopt;
    if (fault.moment == Moment::MidBody) {
      // Runs after `handle` has returned, so it captures copies.
      answer.midway = [fault, stop] { return fault.survive(Moment::MidBody, stop); };
    }
    return answer;
  }

  void record(const Request& request) {
    // The state's lock is released at the end of this condition, so it is never held together with
    // the log's.
    if (!state.lock()->settings.log_requests) return;
    log.lock()->push_back({request.method, request.path, request.query, request.headers,
                           request.body.substr(0, kLoggedBodySize)});
  }

  /// Runs `action` on the files and the named node, under the lock.
  auto with_node(Where where, auto action) {
    const auto locked = state.lock();
    // The plain `auto` return type makes a copy of the result, so no reference to a node slips out
    // of the lock.
    return action(locked->files, paths::get(locked->files, where));
  }

  // Always creates an entry, even if the folder has one of that name; `put` would replace its
  // content.
  std::string add(Where folder, Draft draft) {
    const auto locked = state.lock();
    Files& files = locked->files;
    // Callers fill in only the bytes, and `new_content` makes full content of them. Folders and
    // launchers have none and skip this.
    if (draft.content.bytes) draft.content = files.new_content(draft.content.bytes);
    return files.create(paths::make_folders(files, folder), std::move(draft)).id;
  }

  base::Guarded<State> state;
  Pairings pairings;
  Api api;
  base::Guarded<Faults> faults;
  base::Guarded<std::vector<Request>> log;
  base::Guarded<std::map<std::vector<std::string>, TlsIdentity>> tls_identities;
  // Stays the last member: connections may call `handle` as soon as it is built, and on
  // destruction its threads end before the members they use.
  Server server{std::bind_front(&Parts::handle, this)};
};

bool Hold::await(std::size_t count) const { return gate_->await_arrivals(count, kPatience); }

// Does nothing if the hold has no gate; `await` needs one.
void Hold::release() {
  if (gate_) gate_->open();
}

Service::Service(base::Clock& clock) : parts_(std::make_unique<Parts>(clock)) {}

Service::~Service() = default;

int Service::port() const { return parts_->server.port(); }

std::string Service::address() const { return fmt::format("http://127.0.0.1:{}", port()); }

std::string Service::serve_tls(const std::vector<std::string>& names) {
  const auto identities = parts_->tls_identities.lock();
  auto& identity = (*identities)[names];
  // Identities are kept by the exact list of names, so a repeated call returns the same
  // certificate. The same names in another order count as a new list.
  if (!identity.context) identity = make_tls_identity(names);
  parts_->server.allow_tls(identity.context);
  return identity.certificate_pem;
}

// Replaces all settings at once: a field that the caller leaves out goes back to its default.
void Service::configure(Settings settings) { parts_->state.lock()->settings = std::move(settings); }

std::string Service::put(Where file, std::string content) {
  // The temporary lock lasts until the end of the full expression, so it also covers reading the
  // id. The other one-line calls rely on this too.
  return paths::put(parts_->state.lock()->files, file, std::move(content)).id;
}

std::string Service::mkdir(Where folder) {
  return paths::make_folders(parts_->state.lock()->files, folder).id;
}

std::string Service::add_file(Where folder, std::string name, std::string content) {
  return parts_->add(folder,
                     {.name = std::move(name), .content = {.bytes = share(std::move(content))}});
}

std::string Service::add_folder(Where folder, std::string name) {
  return parts_->add(folder, {.name = std::move(name), .file_type = kFolderType});
}

std::string Service::add_launcher(Where folder, std::string name, std::string app,
                                  std::string_view file_type) {
  return parts_->add(
      folder, {.name = std::move(name), .file_type = file_type, .content_type = std::move(app)});
}

void Service::touch(Where file) {
  parts_->with_node(file, [](Files& files, Node& node) { files.touch(node); });
}

void Service::rename(Where entry, std::string name) {
  parts_->with_node(entry, [&](Files& files, Node& node) {
    // The top of a drive has no parent to dereference, so it is passed itself.
    files.move(node, node.parent ? *node.parent : node, std::move(name));
  });
}

void Service::move(Where entry, Where folder) {
  parts_->with_node(entry, [&](Files& files, Node& node) {
    // The entry has been found by now, so an unknown one throws before any folder is made.
    files.move(node, paths::make_folders(files, folder), node.name);
  });
}

std::string Service::trash(Where entry) {
  return parts_->with_node(entry, [](Files& files, Node& node) {
    files.trash(node);
    // The id still finds the entry in the trash, and `restore` can take it.
    return node.id;
  });
}

void Service::restore(Where id) {
  parts_->with_node(id, [](Files& files, Node& node) {
    // A live entry is left as it is. Another goes back under the parent that it still points to.
    if (!node.is_live()) files.restore(node, *node.parent);
  });
}

void Service::seed(Where folder, std::size_t count, std::size_t per_folder, std::string content) {
  // All seeded files share this one buffer, which keeps large counts cheap in memory.
  const auto bytes = share(std::move(content));
  // Held for the whole run, so no request sees a half-seeded folder.
  const auto state = parts_->state.lock();
  Files& files = state->files;
  Node& top = paths::make_folders(files, folder);

  Node* parent = &top;
  for (std::size_t index = 0; index < count; ++index) {
    // With a count of 5 and 2 per folder, folder-0000 gets files 0 and 1, folder-0001 gets 2 and
    // 3, and folder-0002 gets 4. Without the test for `kUnlimited`, index 0 would still open a
    // folder. `per_folder` must not be 0.
    if (per_folder != kUnlimited && index % per_folder == 0) {
      parent = &files.seed(
          top, {.name = fmt::format("folder-{:04}", index / per_folder), .file_type = kFolderType});
    }
    files.seed(*parent,
               {.name = fmt::format("file-{:06}.txt", index), .content = files.new_content(bytes)});
  }
}

void Service::add_room(const std::string& name) { parts_->state.lock()->files.add_room(name); }

void Service::remove_room(const std::string& name) {
  parts_->state.lock()->files.remove_room(name);
}

void Service::finalize_content_ids() { parts_->state.lock()->files.finalize_content_ids(); }

void Service::forget_feed() { parts_->state.lock()->files.forget_feeds(); }

bool Service::exists(Where entry) const {
  const auto state = parts_->state.lock();
  const Node* node = paths::find(state->files, entry);
  // An id also finds entries in the trash, so being found is not enough.
  return node && node->is_live();
}

Entry Service::entry(Where entry) const {
  return parts_->with_node(entry, [](Files&, const Node& node) {
    return Entry{.id = node.id,
                 .parent_id = std::string(node.shown_parent_id()),
                 .name = node.name,
                 .file_type = node.file_type,
                 .content_id = node.content.shown_id(),
                 .content_type = node.content_type};
  });
}

std::string Service::content(Where file) const {
  // Only the pointer to the bytes leaves the lock; the text itself is copied afterwards.
  return *parts_->with_node(file, [&](Files&, const Node& node) {
    if (!node.is_file()) throw invalid("{} is not a file", file);
    return node.content.bytes;
  });
}

std::vector<Version> Service::versions(Where file) const {
  return parts_->with_node(file, [](Files&, const Node& node) {
    std::vector<Version> versions;
    versions.reserve(node.versions.size());
    // Gives the versions in the reverse of their stored order, unlike `all_versions`.
    for (const auto& version : std::views::reverse(node.versions)) {
      versions.push_back({version.content.id, *version.content.bytes});
    }
    return versions;
  });
}

Tree Service::tree(Where folder) const {
  return paths::live_tree(paths::get(parts_->state.lock()->files, folder));
}

std::size_t Service::count_entries(Where folder) const {
  return paths::count_live(paths::get(parts_->state.lock()->files, folder));
}

Tree Service::trashed(Where folder) const { return parts_->with_node(folder, paths::trashed_tree); }

// Goes through all nodes and not down from a folder, so versions of trashed files are included.
std::vector<Version> Service::all_versions() const {
  const auto state = parts_->state.lock();
  std::vector<Version> versions;
  for (const Node& node : state->files.nodes()) {
    for (const auto& [content, at] : node.versions) {
      versions.push_back({content.id, *content.bytes});
    }
  }
  return versions;
}

Key Service::issue_key(Grant grant) { return parts_->state.lock()->issue_key(std::move(grant)); }

void Service::revoke(const std::string& api_key) { parts_->state.lock()->keys.revoke(api_key); }

std::vector<Key> Service::valid_keys() const { return parts_->state.lock()->keys.valid(); }

void Service::expire_proxy_tokens() { parts_->state.lock()->keys.expire_proxy_tokens(); }

Pairing Service::await_pairing() const {
  // Waits without the state's lock, so the client's pairing request can be handled meanwhile.
  const auto pairing = parts_->pairings.await_undecided(kPatience);
  if (!pairing) throw not_found("undecided pairing");
  return *pairing;
}

Key Service::approve(const Pairing& pairing, Grant grant) {
  // The key must exist before the decision is published, since a client may use it at once. If
  // issuing throws, the pairing stays undecided.
  auto key = issue_key(std::move(grant));
  parts_->pairings.decide(pairing.session_id, {"approved", key});
  return key;
}

void Service::deny(const Pairing& pairing) {
  parts_->pairings.decide(pairing.session_id, {"denied"});
}

void Service::fail(Route route, int status, std::string body, std::size_t times) {
  parts_->faults.lock()->add(route, {.reply = json_reply(status, std::move(body))}, times);
}

void Service::cut(Route route, Moment moment, std::size_t times) {
  // With no reply of its own, the fault leaves the request to the API unless it strikes before
  // that call.
  parts_->faults.lock()->add(route, {.moment = moment}, times);
}

Hold Service::hold(Route route, Moment moment, std::size_t times) {
  // Shared by the fault and the returned `Hold`, so either may go first.
  const auto gate = std::make_shared<Gate>();
  parts_->faults.lock()->add(route, {.moment = moment, .gate = gate}, times);
  return Hold(gate);
}

void Service::clear_faults() { parts_->faults.lock()->clear(); }

void Service::begin_outage() { parts_->faults.lock()->set_outage(true); }

void Service::end_outage() { parts_->faults.lock()->set_outage(false); }

// Returns copies, so later requests or `clear_requests` do not change the result. Requests that
// arrived while `log_requests` was off are absent.
std::vector<Request> Service::requests(Route route) const {
  std::vector<Request> picked;
  const auto log = parts_->log.lock();
  std::ranges::copy_if(*log, std::back_inserter(picked),
                       [&](const Request& request) { return matches(request, route); });
  return picked;
}

std::size_t Service::count(Route route) const {
  return std::ranges::count_if(*parts_->log.lock(),
                               [&](const Request& request) { return matches(request, route); });
}

void Service::clear_requests() { parts_->log.lock()->clear(); }

// Counts all connections accepted since the start, closed ones included.
std::size_t Service::connections() const { return parts_->server.connections(); }

std::string error_body(std::string_view code, std::string_view message) {
  return error_json(code, message);
}

}  // namespace dev_service
