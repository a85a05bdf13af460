/*
 * Looks up nodes on behalf of one grant and writes the record that replies show. Each lookup ends
 * in `admit`, which tells an unknown entry (404) from one outside the grant's target (403). Checks
 * for trash, type or feed come after that. The object only refers to the files and the grant, so
 * both must outlive it.
 */
#include "dev_service/reach.h"

#include "dev_service/paths.h"
#include "dev_service/refusal.h"

namespace dev_service {

Node& Reach::entry(std::string_view id) const { return admit(files_.find(id), id); }

Node& Reach::live_entry(std::string_view id) const {
  Node& node = entry(id);
  if (!node.is_live()) throw not_found(id);
  return node;
}

Node& Reach::live_file(std::string_view id) const {
  // Called for its check alone: a trashed folder is reported as not found, not as the wrong type.
  live_entry(id);
  return file(id);
}

Node& Reach::file(std::string_view id) const {
  Node& node = entry(id);
  if (!node.is_file()) throw invalid("{} is not a file", id);
  return node;
}

Node& Reach::drive(std::string_view room) const { return admit(files_.drive(room), room); }

Node& Reach::parent(const std::optional<std::string>& id,
                    const std::optional<std::string>& channel) const {
  if (id && channel) throw invalid("both a parent and a channel");
  if (id) return entry(*id);
  if (!channel) return drive("");

  const auto prefix = channel_prefix();
  // With the prefix "@ada.example~", the channel "@ada.example~den" means the room "den". The bare
  // prefix is refused because an empty room name would open the home drive.
  if (!channel->starts_with(prefix) || channel == prefix) throw not_found(*channel);
  return drive(channel->substr(prefix.size()));
}

Node& Reach::feed_top(std::string_view root) const {
  Node& top = admit(paths::find(files_, root), root);
  if (!top.feed) throw invalid("{} has no feed", root);
  return top;
}

JsonObject Reach::view(const Node& node) const {
  JsonObject view;
  view.text("id", node.id)
      .text("parentId", node.shown_parent_id())
      .text("fileName", node.name)
      .text("fileType", node.file_type)
      .text_or_null("contentType", node.content_type)
      .text_or_null("contentId", node.content.shown_id())
      .text_or_null("channel", node.room().empty() ? "" : channel_prefix() + node.room())
      .time("createdAt", node.created_at)
      .time("modifiedAt", node.modified_at)
      .text("status", node.content.pending ? "pending" : "active");
  // Only files are sure to have bytes to measure.
  if (node.is_file()) view.number("size", std::ssize(*node.content.bytes));
  return view;
}

std::string Reach::channel_prefix() const {
  return fmt::format("@{}~", grant_.context_id_tag.value_or(grant_.id_tag));
}

Node& Reach::admit(Node* node, std::string_view name) const {
  if (!node) throw not_found(name);
  if (grant_.target == "*") return *node;
  const Node* target = paths::find(files_, grant_.target);
  // The target is resolved anew on each call. If it no longer exists, the key reaches nothing.
  if (!target || !node->is_within(*target)) throw forbidden("E-AUTH-SCOPE");
  return *node;
}

}  // namespace dev_service
