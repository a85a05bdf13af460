#pragma once

#include "platform/cloud_files.h"
#include "platform/linux/placeholders/entry.h"

// The rules by which the provider may change a placeholder.
namespace platform::placeholders {

base::SystemTime time_of(timespec time);
timespec timespec_of(base::SystemTime time);

/// What the rules need to know beyond the stored placeholder.
struct Circumstances {
  cloud_files::Revision revision;
  bool open = false;
  bool open_for_writing = false;
  bool pinned = false;
};

/// What `entry` becomes by `update`, or why it must stay as it is.
base::Result<Entry> updated(Entry entry, const cloud_files::Update& update,
                            const Circumstances& now);

base::Result<void> check_removable(const Entry& entry, const Circumstances& now);

Entry new_placeholder(const cloud_files::Metadata& metadata, const cloud_files::Label& label,
                      mode_t umask);

}  // namespace platform::placeholders
