/*
 * Checks the pipe between a client and the Listener. Binding writes a file with the pipe's name
 * and a token; a client must send that token as its first line before accept() hands over the
 * connection. The fixture binds a listener and reads the file, so that tests can connect properly
 * through connect() or send bytes of their own through client_that_sent(). Waiting for a slow
 * client runs on the test clock.
 */
#include "app/transport.h"

#include <future>
#include <optional>

#include <gmock/gmock.h>

#include "platform/file.h"
#include "support/files.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell::transport {
namespace {

using namespace std::chrono_literals;
using support::error_of;
using support::must;

class Transport : public testing::Test {
 protected:
  Transport() {
    // The folder must exist before bind(), which puts the pipe file there.
    must(platform::create_private_folders(file.parent_path()));
    listener.emplace(must(Listener::bind(clock)));
    const auto text = support::read_file(file);
    // The first line is the name and all the rest is the token, with no line break at its end.
    name = text.substr(0, text.find('\n'));
    token = text.substr(name.size() + 1);
  }

  /// A client that has sent `bytes` and nothing else.
  Io client_that_sent(std::string_view bytes) {
    auto io = must(Io::connect(name));
    must(io.write(bytes, {}));
    return io;
  }

  support::TestClock clock;
  const base::Path file = must(pipe_file());
  // Optional, so that a test can end the listener early and see its file and pipe disappear.
  std::optional<Listener> listener;
  std::string name;
  std::string token;
};

TEST_F(Transport, PipeFileIsPrivateAndLivesAsLongAsTheListener) {
  EXPECT_THAT(name, testing::MatchesRegex(R"(\\\\\.\\pipe\\vantorell-[0-9a-f]{32})"));
  EXPECT_THAT(token, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_FALSE(name.ends_with(token));
  EXPECT_EQ(support::mode_of(file), 0600);

  listener.reset();
  EXPECT_FALSE(platform::path_exists(file));
  EXPECT_FALSE(Io::connect(name));
}

TEST_F(Transport, RequestRightBehindTheTokenArrivesWhole) {
  // The token and 20,001 bytes of request come in one write. Whatever accept() reads beyond the
  // token line must be kept for read_line(), and "second" must not be joined to the request.
  const std::string request = std::string(20'000, 'x') + '\n';
  const Io client = client_that_sent(token + '\n' + request + "second\n");

  EXPECT_EQ(must(read_line(must(listener->accept({})), {})), request);
  // The accepted connection was a temporary and is closed by now, so the client reads the end of
  // the stream as an empty line.
  EXPECT_EQ(must(read_line(client, {})), "");
}

TEST_F(Transport, ClientWithoutTheTokenIsDisconnected) {
  // The token line must match exactly, so even a carriage return before the line break is wrong.
  // Two tokens and a line break are still read as a line; one more byte in place of the break
  // makes the line too long.
  const std::pair<std::string, std::string> cases[] = {
      {"\n", "client: wrong token"},
      {token.substr(0, 31) + "\n", "client: wrong token"},
      {token.substr(0, 31) + "x\nunread\n", "client: wrong token"},
      {token + "\r\n", "client: wrong token"},
      {token + token + "\n", "client: wrong token"},
      {token + token + "x", "token line too long"},
  };
  for (const auto& [sent, reason] : cases) {
    const Io client = client_that_sent(sent);
    EXPECT_EQ(error_of(listener->accept({})), reason);
    EXPECT_EQ(must(read_line(client, {})), "");
  }

  // This client is gone at the end of the statement. A correct token without its line break is
  // then an unexpected end, not an admission.
  client_that_sent(token);
  EXPECT_EQ(listener->accept({}).error().kind(), base::IoError::Kind::UnexpectedEof);
}

TEST_F(Transport, SilentClientHoldsUpTheNextOneForASecond) {
  const Io silent = client_that_sent("");
  const Io next = must(connect());

  // accept() is busy with the silent client, which came first. After its second has passed on the
  // test clock, another accept() gets the one waiting behind it.
  auto refusal = std::async(std::launch::async, [&] { return error_of(listener->accept({})); });
  ASSERT_TRUE(clock.pass_nap(1s));
  EXPECT_EQ(refusal.get(), "client sent no token");
  EXPECT_TRUE(listener->accept({}));
}

TEST_F(Transport, ClientOpensOnlyWhatAWholePipeFileNames) {
  // In the file, unlike on the pipe, carriage returns and further lines do no harm.
  support::write_file(file, name + "\r\n" + token + "\r\nmore");
  const Io client = must(connect());
  EXPECT_TRUE(listener->accept({}));

  support::write_file(file, name + "\n");
  EXPECT_EQ(error_of(connect()), "daemon.pipe holds no pipe name and token");
  support::write_file(file, "/tmp/.X11-unix/X0\n" + token);
  EXPECT_EQ(error_of(connect()), "daemon.pipe holds no vantorell pipe name");
  // The prefix is right but no pipe has this name, so connecting fails; the reason is left open.
  support::write_file(file, name + std::string(200, 'x') + "\n" + token);
  EXPECT_FALSE(connect());
}

}  // namespace
}  // namespace vantorell::transport
