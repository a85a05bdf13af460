#include "app/cli/foreground.h"

#include "app/ending.h"
#include "app/login.h"
#include "app/temp/temp_mount.h"
#include "base/say.h"
#include "base/scope_exit.h"
#include "platform/signals.h"

namespace vantorell::cli {

using temp::TempMount;

Result<bool> run_temp(std::string_view id_tag, const Path& folder,
                      const std::optional<std::string>& name, base::Runtime& runtime) {
  const auto mountpoint = TRY(TempMount::prepare(folder, runtime.clock()));
  const auto device = name.value_or(temp::default_name());
  const auto key = TRY(pair_qr(id_tag, device));

  // Now there is a key to revoke, so no signal may end the process by itself any more.
  base::ScopeExit give_up([&] { revoke(key, device); });
  auto ctrl_c = TRY(platform::SignalListener::make({platform::Signal::CtrlC}));
  auto ending = TRY(Ending::make());
  give_up.dismiss();

  auto mount = TRY(TempMount::start(key, mountpoint, device, runtime));
  base::say("{}.\nPress Ctrl-C to unmount; this device's key is then revoked.", mount.label());
  ending.recv(ctrl_c.token());

  ctrl_c.rearm();
  base::say("Unmounting: syncing local changes (Ctrl-C again to abandon them)…");
  mount.drain(ctrl_c.token());
  auto failed = mount.failed();
  return std::move(mount).close(std::move(failed));
}

}  // namespace vantorell::cli
