/*
 * Tests how a machine is paired with an account and logged out again, by running the built
 * executable against a service that the test controls. A pairing command runs until it waits for
 * approval; the test then approves, denies or interrupts it, and looks at the exit code, the
 * output and the stored key. The printed QR code is turned into a picture and read back, to
 * compare it with the pairing that the service holds.
 */
#include <ranges>

#include <gmock/gmock.h>

#include "base/text.h"
#include "system/machine.h"

namespace support {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

/// What a phone reads off a dark terminal that shows `text`.
std::string scan(const std::string& text) {
  constexpr std::size_t kScale = 4;
  std::vector<std::string> rows;
  for (const auto line : std::views::split(base::decode_utf8(text), U'\n')) {
    // Rows of the code begin with a painted block; the text around them is dropped.
    if (line.empty() || !std::u32string_view(U"█▀").contains(line.front())) continue;
    // A character holds two squares, one above the other, so a line of text gives two rows of
    // them. Painted squares are light, and in a P1 picture 0 is white and 1 black: "▀" adds 0000
    // to the upper row and 1111 to the lower. Each row is then repeated 4 times to keep the
    // squares square.
    for (const char32_t half : {U'▀', U'▄'}) {
      std::string row;
      for (const char32_t block : line) {
        row.append(kScale, block == U'█' || block == half ? '0' : '1');
      }
      rows.insert(rows.end(), kScale, row);
    }
  }
  const TempFolder folder;
  // Where the text held no code, rows.at(0) throws.
  const auto picture = write_file(
      folder / "screen.pbm",
      fmt::format("P1 {} {}\n{}\n", rows.at(0).size(), rows.size(), fmt::join(rows, "\n")));
  return run({{"zbarimg", "--quiet", "--raw", "--nodbus", picture}}).out;
}

class Login : public testing::Test {
 protected:
  Child& begin(const Arguments& arguments) {
    auto& pairing = machine.start(machine.command(arguments));
    await_saying(pairing, "Waiting for approval");
    return pairing;
  }

  bool key_is_stored() const {
    return std::filesystem::exists(machine.config_folder() / "credentials/ada.example.json");
  }

  dev_service::Service service;
  // Declared after the service, so it is destroyed first, and its processes end while the service
  // still exists.
  Machine machine{service};
};

TEST_F(Login, ScannedCodeLeadsToAKeyThatLogoutRevokes) {
  auto& login = begin({"login", "ada.example", "--name", "Ada's laptop"});
  const auto pairing = service.await_pairing();
  EXPECT_EQ(pairing.device_name, "Ada's laptop");
  EXPECT_EQ(scan(login.err()),
            fmt::format("vantorell:qr-pair:{}:{}\n", pairing.session_id, pairing.code));
  // The code is shown in two parts, 123456 as "123 456", while the QR code holds it unbroken.
  EXPECT_THAT(login.err(),
              HasSubstr(fmt::format("\n  {}/~/pair/{}\nVerification code: {} {}\n",
                                    service.address(), pairing.session_id,
                                    pairing.code.substr(0, 3), pairing.code.substr(3))));

  const auto key = service.approve(pairing);
  const auto logged_in = login.wait();
  EXPECT_EQ(std::tie(logged_in.code, logged_in.out), std::tuple(0, "Logged in as ada.example\n"));
  // The line above fixes standard output exactly, so the key is printed on neither stream.
  EXPECT_FALSE(logged_in.err.contains(key.api_key));
  EXPECT_TRUE(key_is_stored());

  const auto logout = machine.run({"logout", "ada.example"});
  EXPECT_EQ(std::tie(logout.code, logout.out, logout.err),
            std::tuple(0, "",
                       "Revoked this device's key on the server.\n"
                       "Logged out of ada.example on this machine.\n"));
  EXPECT_THAT(service.valid_keys(), IsEmpty());
  EXPECT_EQ(machine.run({"logout", "ada.example"}).err, "error: ada.example is not logged in\n");
}

TEST_F(Login, PairingThatIsNotApprovedAsAskedStoresNothing) {
  auto& denied = begin({"login", "ada.example"});
  service.deny(service.await_pairing());
  EXPECT_EQ(denied.wait().code, 1);
  EXPECT_THAT(denied.err(), EndsWith("\nerror: I/O: pairing denied\n"));

  auto& mistaken = begin({"login", "ada.example"});
  machine.approve(mistaken, {.id_tag = "eve.example"});
  EXPECT_THAT(mistaken.wait().err,
              EndsWith("\nerror: decode: paired as eve.example, expected ada.example\n"));

  auto& cancelled = begin({"login", "ada.example"});
  cancelled.signal(SIGINT);
  EXPECT_EQ(cancelled.wait().code, 128 + SIGINT);

  // All three attempts share this machine, so one look at the end covers them.
  EXPECT_FALSE(std::filesystem::exists(machine.config_folder() / "credentials"));
}

TEST_F(Login, LogoutWithoutTheServiceForgetsTheKeyAndFails) {
  machine.login();
  // Only now, because the login itself needs the service.
  service.begin_outage();

  const auto logout = machine.run({"logout", "ada.example"});

  EXPECT_EQ(logout.code, 1);
  // The two matchers leave open how the network error is worded between them.
  EXPECT_THAT(logout.err, StartsWith("warning: could not revoke this device's key (network"));
  EXPECT_THAT(logout.err, EndsWith("); remove this device in the Vantorell app.\n"
                                   "Logged out of ada.example on this machine.\n"));
  EXPECT_FALSE(key_is_stored());
}

TEST_F(Login, PersistentMountPairsFirstAndThenHoldsOnToItsKey) {
  const auto files = machine.folder("files");
  // The relative name works because commands run in the home folder, where files was just made.
  auto& mount = begin({"mount", "--persist", "ada.example", "files"});
  machine.approve(mount);
  EXPECT_THAT(mount.wait().out, StartsWith("Logged in as ada.example\n"));
  EXPECT_THAT(machine.output_of({"status"}), HasSubstr("\toff\t"));

  const auto logout = machine.run({"logout", "ada.example"});

  EXPECT_EQ(logout.code, 1);
  EXPECT_EQ(
      logout.err,
      fmt::format("error: {0} uses this pairing; run `vantorell unmount {0}` first\n", files));
  // The refusal comes before anything is revoked or deleted: the key survives on both sides.
  EXPECT_THAT(service.valid_keys(), SizeIs(1));
  EXPECT_TRUE(key_is_stored());
}

}  // namespace
}  // namespace support
