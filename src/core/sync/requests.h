#pragma once

#include <functional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "core/service/session.h"
#include "core/store/seal.h"

// The requests that several parts of the engine make.
namespace vantorell_desktop_core::tree {

/// Hands over each record under `parent`, in the service's order, holding one page at a time. Pages
/// that run in a circle are a `Decode` error.
Result<void> fetch_each(session::Session& session, const api::Parent& parent,
                        const std::function<void(api::FileView)>& take, std::stop_token stop);

Result<std::vector<api::FileView>> fetch_all(session::Session& session, const api::Parent& parent,
                                             std::stop_token stop);

Result<api::FileView> fetch_entry(session::Session& session, std::string_view entry_id,
                                  std::stop_token stop);

/// Whether the entry's content is the same as that of `file`, which `seal` unmasks if given.
/// Downloads up to the first difference.
Result<bool> has_same_content(session::Session& session, const api::FileView& entry,
                              const Path& file, const seal::Seal* seal, std::stop_token stop);

inline Result<bool> has_same_content(session::Session& session, const api::FileView& entry,
                                     const Path& file, std::stop_token stop) {
  return has_same_content(session, entry, file, nullptr, std::move(stop));
}

Result<std::vector<api::Channel>> fetch_channels(session::Session& session, std::stop_token stop);

inline bool in_trash(const api::FileView& file) { return file.parent_id == api::kTrashId; }

/// Brings the entry out of the service's trash, into `parent`.
Result<void> restore_entry(session::Session& session, std::string_view entry_id,
                           const api::Parent& parent, std::stop_token stop);

/// Whether the same request may well succeed later.
bool is_transient(const ClientError& error);

}  // namespace vantorell_desktop_core::tree
