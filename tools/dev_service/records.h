#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a test tells the service, and what it learns from it.
namespace dev_service {

inline constexpr std::string_view kIdentity = "ada.example";
inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

/// What a device key allows. All identities see the same files.
struct Grant {
  /// "*", "__root__", "~room", or a folder by id or by path.
  std::string target = "__root__";
  std::string access = "RW";  ///< "R" is read-only.
  std::string id_tag{kIdentity};
  /// With one, the key reaches files only through proxy tokens for that identity.
  std::optional<std::string> context_id_tag;
  std::optional<std::string> profile;  ///< The one preset that uploads must name.
};

struct Key {
  std::string api_key;
  Grant grant;  ///< A folder target is given by id.
};

struct Pairing {
  std::string session_id;
  std::string code;
  std::string device_name;
};

struct Settings {
  std::size_t page_size = 1000;  ///< Caps pages of listings and of the feed.
  std::size_t max_file_size = kUnlimited;
  std::size_t quota = kUnlimited;  ///< For the current content of all files, the trash included.
  /// Content sent by a client has an id that begins with "@" until `finalize_content_ids`.
  bool pending_content_ids = false;
  bool ignore_ranges = false;
  std::chrono::seconds proxy_token_lifetime{3600};
  std::optional<Grant> auto_approve;  ///< Approves every new pairing at once.
  bool log_requests = true;
};

struct Entry {
  std::string id;
  std::string parent_id;  ///< "__root__" at the top of a drive, "__trash__" in the trash.
  std::string name;
  std::string file_type;  ///< "BLOB", "FLDR", or a launcher's "CRDT" or "RTDB".
  std::string content_id;
  std::string content_type;
};

struct Version {
  std::string id;
  std::string content;
};

/// Relative path to content. A folder shows as "name/" and is empty. Entries that share a path
/// show, oldest first, as "name", "name#2" and so on.
using Tree = std::map<std::string, std::string>;

/// A request as it arrived.
struct Request {
  std::string method;
  std::string path;                            ///< Still percent-encoded.
  std::string query;                           ///< Still encoded, without the "?".
  std::map<std::string, std::string> headers;  ///< By lower-case name.
  std::string body;                            ///< The log keeps the first KiB.
};

/// Picks requests by method and path: "PUT /api/files/*/content". A "*" stands for the method or
/// for one segment. After a "?" may follow one pair that the query must hold, as it is sent.
using Route = std::string_view;

namespace route {
inline constexpr Route kAny = "";
inline constexpr Route kChannels = "GET /api/channels";
inline constexpr Route kList = "GET /api/files";
inline constexpr Route kMetadata = "GET /api/files/*/metadata";
inline constexpr Route kDownload = "GET /api/files/*";
inline constexpr Route kMkdir = "POST /api/files";
inline constexpr Route kPatch = "PATCH /api/files/*";
inline constexpr Route kTrash = "DELETE /api/files/*";
inline constexpr Route kRestore = "POST /api/files/*/restore";
inline constexpr Route kUpload = "POST /api/uploads/*";
inline constexpr Route kReplace = "PUT /api/files/*/content";
inline constexpr Route kVersions = "GET /api/files/*/versions";
inline constexpr Route kRestoreVersion = "POST /api/files/*/versions/*/restore";
inline constexpr Route kDuplicate = "POST /api/files/*/duplicate";
inline constexpr Route kFeed = "GET /api/file-changes";
inline constexpr Route kProxyToken = "POST /api/auth/proxy-token";
inline constexpr Route kPairInit = "POST /api/auth/pair";
inline constexpr Route kPairStatus = "GET /api/auth/pair/*";
inline constexpr Route kRevoke = "DELETE /api/auth/api-keys/self";
}  // namespace route

/// When a fault strikes a request.
enum class Moment {
  Before,   ///< It has arrived whole and has had no effect.
  After,    ///< It has taken effect and nothing of the reply is sent.
  MidBody,  ///< The first half of the reply's body is sent.
};

}  // namespace dev_service
