/*
 * Checks where an identity's key is kept: in the OS keyring if one works, otherwise in a private
 * file under the config folder. The WithoutKeyring tests expect no usable keyring and look at the
 * file, its permissions and its errors. The WithKeyring test starts a session bus with a real
 * keyring and follows one key through both places. The rule throughout is that load() must return
 * the key stored last, or an error, but not an older key.
 */
#include "core/service/credentials.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/file.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/must.h"

namespace vantorell_desktop_core::credentials {
namespace {

using platform::Keyring;
using platform::path_exists;
using support::error_of;
using support::must;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr auto kAda = "ada.example";

Credentials key(std::string api_key) {
  return {.api_key = std::move(api_key), .id_tag = kAda, .target = "*", .access = "RW"};
}

TEST(WithoutKeyring, TheKeyGoesToAPrivateFileAfterAWarning) {
  EXPECT_EQ(must(load(kAda)), std::nullopt);
  const auto file = must(fallback_path(kAda));

  // Captures only what store() prints, so that the pattern can pin the beginning and the end of
  // the warning.
  testing::internal::CaptureStderr();
  must(store(key("hush")));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              AllOf(StartsWith("warning: OS keyring unusable (Couldn't access platform secure"),
                    EndsWith(fmt::format("credentials in {} (per-user profile ACL)\n", file))));
  EXPECT_EQ(support::mode_of(file), 0600);
  EXPECT_EQ(support::mode_of(file.parent_path()), 0700);
  EXPECT_EQ(must(load(kAda)), key("hush"));

  must(delete_key(kAda));
  EXPECT_EQ(must(load(kAda)), std::nullopt);
  // The first deletion succeeded because it had a file to remove. With nothing left, the unusable
  // keyring is reported, since a key might still be in there.
  EXPECT_THAT(error_of(delete_key(kAda)), StartsWith("I/O: keyring: Couldn't access"));
}

TEST(WithoutKeyring, AFailedWriteLeavesNoCopyOfTheKey) {
  const auto file = must(fallback_path(kAda));
  // Makes a folder with something in it at the path of the key file, so the file cannot take its
  // place. The listing then has to show that folder alone, with no temporary file holding the key
  // beside it.
  support::write_file(file / "in the way", "");

  EXPECT_FALSE(store(key("hush")));
  EXPECT_THAT(support::names_in(file.parent_path()), testing::ElementsAre("ada.example.json"));
}

TEST(WithoutKeyring, ADamagedFileIsAnErrorThatDoesNotQuoteIt) {
  // The JSON breaks off inside the key. Parser messages tend to quote their input, and this one
  // could end up in a log.
  support::write_file(must(fallback_path(kAda)), R"({"apiKey":"hush)");
  EXPECT_THAT(error_of(load(kAda)), AllOf(StartsWith("decode: "), Not(HasSubstr("hush"))));

  support::write_file(must(fallback_path(kAda)), "\xFF");
  EXPECT_THAT(error_of(load(kAda)), StartsWith("I/O: "));
}

TEST(WithoutKeyring, NoIdentityLeadsOutOfTheCredentialsFolder) {
  // Both kinds of slash become `_`, so "../b\c" turns into the single file name ".._b_c.json".
  EXPECT_THAT(must(fallback_path("../b\\c")).string(),
              EndsWith("/.config/vantorell/credentials/.._b_c.json"));

  // Removes only HOME, so the test relies on XDG_CONFIG_HOME being unset already.
  const support::ScopedVariable homeless("HOME", std::nullopt);
  EXPECT_EQ(error_of(load(kAda)), "I/O: no config dir ($XDG_CONFIG_HOME / $HOME unset)");
}

/// A session bus of its own with an unlocked GNOME keyring on it.
class Desktop {
 public:
  // The script prints the bus address only once the keyring is ready, so a complete line on its
  // output is the signal to go on. From then until destruction the variable directs this process
  // to that bus.
  Desktop() {
    if (!support::eventually([&] { return session_.out().ends_with('\n'); })) {
      throw std::runtime_error("no keyring: " + session_.err());
    }
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", std::string(base::trim(session_.out())));
  }

  // The script loops while this file exists, then ends the keyring and itself. The removal must
  // come before wait(), which would otherwise never return.
  ~Desktop() {
    std::ignore = platform::remove_file(keep_running_);
    session_.wait();
  }

 private:
  // It waits for the keyring to take its name, or the first request would start a second, locked
  // one.
  static constexpr auto kScript = R"(
    printf password | gnome-keyring-daemon --foreground --unlock --components=secrets >&2 &
    until dbus-send --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets | grep -q true; do sleep 0.02; done
    echo "$DBUS_SESSION_BUS_ADDRESS"
    while [ -e "$0" ]; do sleep 0.02; done
    kill $!; wait)";

  // The order matters, as members are initialised from top to bottom: the folder holds the file,
  // and the child gets its path, which `sh -c` exposes to the script as `$0`. `bus_` is optional
  // because the address is known only after the child has printed it.
  support::TempFolder folder_;
  Path keep_running_ = support::write_file(folder_ / "running", "");
  support::Child session_{{{"dbus-run-session", "--", "sh", "-c", kScript, keep_running_}}};
  std::optional<support::ScopedVariable> bus_;
};

// One story, because a process keeps its first connection to a session bus for good.
TEST(WithKeyring, TheKeyringComesFirstAndNeverHidesANewerKey) {
  // Must come before the first use of the keyring, so that the process connects to this bus.
  const Desktop desktop;
  const auto file = must(fallback_path(kAda));
  EXPECT_EQ(must(load(kAda)), std::nullopt);

  // A key that exists only in the file is still found while the keyring has none.
  support::write_file(file, key("older").to_json());
  EXPECT_EQ(must(load(kAda)), key("older"));
  // Storing in the keyring also removes the file, or "older" could come back once the keyring
  // entry is gone.
  must(store(key("first")));
  must(store(key("second")));
  EXPECT_FALSE(path_exists(file));
  EXPECT_EQ(must(load(kAda)), key("second"));
  EXPECT_EQ(must(load("eve.example")), std::nullopt);

  // An entry of this length does not stay in the keyring and goes to the file. The load must then
  // return it and not "second", which the keyring held before.
  const auto too_long = key(std::string(1280, 'k'));
  must(store(too_long));
  EXPECT_TRUE(path_exists(file));
  EXPECT_EQ(must(load(kAda)), too_long);

  // An unreadable keyring entry is an error and is not passed over in favour of the file.
  must(Keyring::system().set({"vantorell", kAda}, "damaged"));
  EXPECT_THAT(error_of(load(kAda)), StartsWith("decode: "));

  // Clears both places, as the load after it finds nothing. With a working keyring, deleting once
  // more succeeds, unlike in the tests without one.
  must(delete_key(kAda));
  EXPECT_EQ(must(load(kAda)), std::nullopt);
  must(delete_key(kAda));
}

}  // namespace
}  // namespace vantorell_desktop_core::credentials
