/*
 * Turns an id or a path into a node, creates what a path still lacks, and flattens a folder into a
 * map from relative path to content. Lookup and creation both peel names off the end of a path
 * until they reach something known, then step back down one child at a time. The tree functions go
 * the other way, from nodes to paths. Nothing here takes a lock, so the caller must hold the one
 * that guards the files.
 */
#include "dev_service/paths.h"

#include "dev_service/refusal.h"

namespace dev_service::paths {
namespace {

struct Step {
  std::string_view folder;
  std::string name;
};

bool is_path(std::string_view where) { return where.starts_with('/') || where.starts_with('~'); }

/// Splits off the last name of a path that holds a slash.
Step last_step(std::string_view path) {
  const auto slash = path.rfind('/');
  // An unknown id or a missing drive ends here too, so neither is ever created by `make_folders`
  // or `put`.
  if (!is_path(path) || slash == std::string_view::npos) throw not_found(path);
  // "/a/b" gives "/a" and "b"; "/a" gives "~", the home drive, and "a".
  return {slash == 0 ? "~" : path.substr(0, slash), std::string(path.substr(slash + 1))};
}

Node* child_named(Node& folder, const std::string& name) {
  // A trailing slash leaves an empty name, so "/a/" means "/a".
  if (name.empty()) return &folder;
  const auto oldest = folder.children.lower_bound({name});
  return oldest != folder.children.end() && oldest->first.name == name ? oldest->second : nullptr;
}

/// Adds `node` and all below it.
void add_to(Tree& tree, const Node& node, const std::string& prefix) {
  const auto* const ending = node.is_folder() ? "/" : "";
  auto path = prefix + node.name + ending;
  for (int copy = 2; tree.contains(path); ++copy) {
    // Two files "a" become "a" and "a#2". Children get the numbered path as prefix, so equal
    // folders do not mix.
    path = fmt::format("{}{}#{}{}", prefix, node.name, copy, ending);
  }
  tree.emplace(path, node.content.bytes ? *node.content.bytes : "");
  for (const auto& [rank, child] : node.children) add_to(tree, *child, path);
}

// `folder` must be `top` or lie below it, or the walk runs past the drive's top.
std::string prefix_between(const Node& top, const Node& folder) {
  return &folder == &top ? "" : prefix_between(top, *folder.parent) + folder.name + "/";
}

}  // namespace

Node* find(const Files& files, std::string_view where) {
  if (!is_path(where)) return where == kRootId ? files.drive("") : files.find(where);
  if (!where.contains('/')) return files.drive(where.substr(1));
  const auto step = last_step(where);
  Node* folder = find(files, step.folder);
  return folder ? child_named(*folder, step.name) : nullptr;
}

Node& get(const Files& files, std::string_view where) {
  Node* node = find(files, where);
  if (!node) throw not_found(where);
  return *node;
}

Node& make_folders(Files& files, std::string_view where) {
  if (Node* folder = find(files, where)) return *folder;
  auto step = last_step(where);
  Node& parent = make_folders(files, step.folder);
  if (step.name.empty()) return parent;
  return files.create(parent, {.name = std::move(step.name), .file_type = kFolderType});
}

Node& put(Files& files, std::string_view where, std::string bytes) {
  auto content = files.new_content(share(std::move(bytes)));
  if (Node* file = find(files, where)) {
    files.replace(*file, std::move(content));
    return *file;
  }
  auto step = last_step(where);
  return files.create(make_folders(files, step.folder),
                      {.name = std::move(step.name), .content = std::move(content)});
}

Tree live_tree(const Node& folder) {
  Tree tree;
  for (const auto& [rank, child] : folder.children) add_to(tree, *child, "");
  return tree;
}

std::size_t count_live(const Node& folder) {
  std::size_t count = folder.children.size();
  for (const auto& [rank, child] : folder.children) count += count_live(*child);
  return count;
}

Tree trashed_tree(const Files& files, const Node& folder) {
  Tree tree;
  for (const Node& node : files.nodes()) {
    // A trashed node still points to its old parent, which gives its path.
    if (node.trashed && node.parent->is_within(folder)) {
      add_to(tree, node, prefix_between(folder, *node.parent));
    }
  }
  return tree;
}

}  // namespace dev_service::paths
