#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dev_service/files.h"
#include "dev_service/records.h"

// The files by path, as tests see them. `where` is an id, "/a/b" or "~room/a/b".
namespace dev_service::paths {

/// Null if there is none.
Node* find(const Files& files, std::string_view where);
/// Throws if there is none.
Node& get(const Files& files, std::string_view where);

Node& make_folders(Files& files, std::string_view where);
Node& put(Files& files, std::string_view where, std::string bytes);

Tree live_tree(const Node& folder);
std::size_t count_live(const Node& folder);
Tree trashed_tree(const Files& files, const Node& folder);

}  // namespace dev_service::paths
