#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "dev_service/records.h"

namespace dev_service {

/// Names an entry: by its id, by its path in the home drive ("/docs/a.txt", "/"), or by its path
/// in a room ("~team/a.txt", "~team"). A path leads to the oldest live entry of that name.
using Where = std::string_view;

class Gate;

/// Keeps requests waiting until it is released, at the latest at the end of its scope.
class [[nodiscard]] Hold {
 public:
  explicit Hold(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  Hold(Hold&&) = default;
  ~Hold() { release(); }

  /// Waits until `count` requests have been caught. False if that never happens.
  [[nodiscard]] bool await(std::size_t count = 1) const;

  /// Lets them go on, and catches no more.
  void release();

 private:
  std::shared_ptr<Gate> gate_;
};

/// The file service in miniature: in memory, on a free loopback port, from construction to
/// destruction. It refuses whatever a correct client would not send. Its methods act as another
/// device or as the operator; they are safe from any thread and throw when misused.
///
///   Service service(clock);
///   service.put("/docs/a.txt", "theirs");
///   service.fail(route::kUpload, 503);
///   ...
///   EXPECT_EQ(service.tree(), (Tree{{"docs/", ""}, {"docs/a.txt", "ours"}}));
class Service {
 public:
  /// Times and feed stamps are whole seconds of `clock`.
  explicit Service(base::Clock& clock = base::Clock::system());
  ~Service();

  int port() const;
  /// "http://127.0.0.1:PORT"
  std::string address() const;

  /// From now on the port speaks TLS too, with a self-signed certificate for these host names and
  /// addresses. Returns it as PEM. The same names get the same certificate again.
  std::string serve_tls(const std::vector<std::string>& names);

  /// Replaces all settings: `configure({.page_size = 2})`.
  void configure(Settings settings);

  // Changing files. What makes an entry returns its id.

  /// Edits the file, or creates it and any missing folders above it.
  std::string put(Where file, std::string content);
  /// Creates the folder and those above it, where missing.
  std::string mkdir(Where folder);
  /// These make a new entry whatever its name: one that is taken, or one that holds a slash.
  std::string add_file(Where folder, std::string name, std::string content);
  std::string add_folder(Where folder, std::string name);
  /// An empty `app` leaves the content type out.
  std::string add_launcher(Where folder, std::string name, std::string app = {},
                           std::string_view file_type = "CRDT");
  /// Gives the file the current time as its modification time, and keeps its content.
  void touch(Where file);
  void rename(Where entry, std::string name);
  /// Unlike a client, this may move to another drive.
  void move(Where entry, Where folder);
  /// Returns the id, by which alone the entry can be named from now on.
  std::string trash(Where entry);
  /// Puts the entry back where it was. Trashed folders above it come back too.
  void restore(Where id);

  /// Adds `count` files "file-000000.txt" and so on, each holding `content`; at most `per_folder`
  /// to each of "folder-0000" and so on, if given. They are old: no feed shows them.
  void seed(Where folder, std::size_t count, std::size_t per_folder = kUnlimited,
            std::string content = "seeded\n");

  void add_room(const std::string& name);
  /// The room is no longer listed or found. Adding it again brings back its files.
  void remove_room(const std::string& name);

  /// Gives every pending content id its final form, which lacks the "@".
  void finalize_content_ids();

  /// Drops all changes so far. Each feed answers 410 until the asking key has listed its top again.
  void forget_feed();

  // Looking at files.

  /// Whether there is such an entry outside the trash.
  bool exists(Where entry) const;
  Entry entry(Where entry) const;
  std::string id(Where entry) const { return this->entry(entry).id; }
  std::string content(Where file) const;
  /// The earlier contents, newest first.
  std::vector<Version> versions(Where file) const;
  /// Everything live below the folder.
  Tree tree(Where folder = "/") const;
  /// How many entries `tree` would hold, without copying them.
  std::size_t count_entries(Where folder = "/") const;
  /// What was trashed from below the folder, by the paths it had.
  Tree trashed(Where folder = "/") const;
  /// The earlier contents of all files, those in the trash included.
  std::vector<Version> all_versions() const;

  // Keys and pairing.

  Key issue_key(Grant grant = {});
  /// The key and its proxy tokens get 403 from now on. (One never issued gets 401.)
  void revoke(const std::string& api_key);
  /// The keys that have been issued and not revoked, oldest first.
  std::vector<Key> valid_keys() const;
  /// The proxy tokens issued so far get 401 from now on.
  void expire_proxy_tokens();

  /// Waits for a pairing that is not decided yet, and returns the newest.
  Pairing await_pairing() const;
  Key approve(const Pairing& pairing, Grant grant = {});
  void deny(const Pairing& pairing);

  // Faults. Each strikes the next `times` requests that it matches, which may be `kUnlimited`.
  // Where several match, the oldest strikes.

  /// Answers with this status and body in place of handling the request.
  void fail(Route route, int status, std::string body = {}, std::size_t times = 1);
  /// Cuts the connection, in such a way that no HTTP library repeats the request by itself.
  void cut(Route route, Moment moment = Moment::Before, std::size_t times = 1);
  Hold hold(Route route, Moment moment = Moment::Before, std::size_t times = 1);
  /// Drops the faults that have not struck yet.
  void clear_faults();

  /// During an outage every request is cut before it takes effect.
  void begin_outage();
  void end_outage();

  // The log, in order of arrival. Requests that met a fault are in it too.

  std::vector<Request> requests(Route route = route::kAny) const;
  std::size_t count(Route route = route::kAny) const;
  void clear_requests();
  /// How many connections have been accepted.
  std::size_t connections() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// The body of an error reply, for `Service::fail`.
std::string error_body(std::string_view code, std::string_view message = {});

}  // namespace dev_service
