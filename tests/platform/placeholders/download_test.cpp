/*
 * Checks when a placeholder's data is fetched, who shares a fetch, and what cancels, fails or
 * repeats it. The tests act as ordinary programs on the connected folder, then compare what those
 * see with the calls that the provider recorded and with the state of the placeholder. A stalled
 * file holds its fetch open until resume(), which gives a test time to act in the middle of a
 * download, so the tests wait to hear of the stall before they go on.
 */
#include <csignal>
#include <future>

#include "platform/placeholders/connected_root.h"

namespace support {
namespace {

using namespace std::chrono_literals;

class Download : public ConnectedRoot {
 protected:
  Path add_stalled(const std::string& name) {
    provider_.stall(name);
    return provider_.add(name, content_);
  }

  const std::string content_ = noise(300'000);
};

TEST_F(Download, LookingMovingDeletingAndOverwritingFetchNothing) {
  provider_.add_folder("docs");
  for (const auto* name : {"docs/a", "docs/b", "docs/c", "docs/d"}) provider_.add(name, "remote");

  // Nothing here needs the old content: names, sizes and times come from the placeholder, c is
  // replaced and d cut to nothing, so cat prints only the new line of c.
  EXPECT_EQ(shell(R"(cd docs; find . -type f -printf '%f %s %Ts\n' | sort
                     mv a e; chmod 750 e; touch -d @5 e; stat -c '%F %a %Y %s' e
                     rm b; echo new >c; truncate -s 0 d; cat c d)"),
            "a 6 1700000000\nb 6 1700000000\nc 6 1700000000\nd 6 1700000000\n"
            "regular file 750 5 6\nnew\n");
  EXPECT_THAT(provider_.calls({"fetch"}), IsEmpty());

  EXPECT_EQ(shell("cat docs/e; stat -c ' %a %Y' docs/e"), "remote 750 5\n");
  // A new name, mode and time leave e in sync with the remote, whereas d lost its six bytes
  // locally.
  EXPECT_TRUE(state(folder_ / "docs/e").in_sync);
  EXPECT_FALSE(state(folder_ / "docs/d").in_sync);
}

TEST_F(Download, ManyReadersShareOneFetchAndTheFileKeepsItsNumber) {
  const auto path = add_stalled("a");
  const auto number = stat_of(path).st_ino;
  std::vector<std::future<std::string>> readers;
  for (int i = 0; i < 8; ++i) readers.push_back(std::async([&] { return read_file(path); }));
  EXPECT_TRUE(heard("stalled a"));
  EXPECT_EQ(state(path).on_disk, 0);

  provider_.resume();
  for (auto& reader : readers) EXPECT_TRUE(reader.get() == content_);
  EXPECT_EQ(provider_.count("fetch a"), 1);
  EXPECT_EQ(state(path).on_disk, content_.size());

  provider_.disconnect();
  provider_.connect();
  EXPECT_EQ(stat_of(path).st_ino, number);
  EXPECT_TRUE(state(path).in_sync);
}

TEST_F(Download, EveryWayOfChangingPartOfAFileStartsFromItsContent) {
  for (const auto* name : {"append", "cut", "patch"}) provider_.add(name, "remote");

  shell("echo -n + >>append");
  EXPECT_EQ(error_number(::truncate((folder_ / "cut").c_str(), 3)), 0);
  // Without O_NONBLOCK, opening for writing would already fetch. With it, the write itself has to
  // bring the content in before it changes byte 1.
  must(open_file(folder_ / "patch", O_WRONLY | O_NONBLOCK).write_at(1, "E"));

  // After the disconnect, cat reads what really lies on the disk: remote and a plus, the first 3
  // bytes rem, and rEmote.
  provider_.disconnect();
  EXPECT_EQ(shell("cat append cut patch"), "remote+remrEmote");
}

TEST_F(Download, FailureReachesTheReaderAndLeavesNothing) {
  const auto path = provider_.add("a", content_);
  provider_.answer("fetch a", Status::NetworkUnavailable);
  EXPECT_EQ(error_of(platform::read_file(path)), "Network is unreachable");
  EXPECT_TRUE(heard("closed a"));
  EXPECT_EQ(error_number(::open(path.c_str(), O_WRONLY)), ENETUNREACH);
  EXPECT_TRUE(heard("closed a", 2));
  // Growing the file from 300,000 to 300,001 bytes needs its content first, so the network error
  // comes back from fallocate and the size stays.
  const auto grown = static_cast<off_t>(content_.size() + 1);
  EXPECT_EQ(error_number(::fallocate(open_file(path, O_WRONLY | O_NONBLOCK).handle(), 0, 0, grown)),
            ENETUNREACH);
  EXPECT_TRUE(heard("closed a", 3));
  EXPECT_EQ(stat_of(path).st_size, content_.size());
  EXPECT_TRUE(state(path).in_sync);

  provider_.answer("fetch a", Status::Success);
  // One byte too few and one too many: a fetch whose length differs from the placeholder's size is
  // an I/O error and leaves no data behind.
  for (const auto& wrong : {content_.substr(1), content_ + "!"}) {
    provider_.serve("a", wrong);
    EXPECT_EQ(error_of(platform::read_file(path)), "Input/output error");
  }
  EXPECT_EQ(state(path).on_disk, 0);

  provider_.serve("a", content_);
  EXPECT_TRUE(read_file(path) == content_);
}

TEST_F(Download, EndingTheLastReaderOrWriterCancels) {
  // exec puts the program in the shell's place, so the signal hits the process that waits for the
  // data. In the third case the shell itself waits, as echo is a builtin.
  for (const auto& [name, script, signal] : {std::tuple{"a", "exec cat a", SIGKILL},
                                             {"b", "exec cat b", SIGINT},
                                             {"c", "echo >>c", SIGTERM},
                                             {"d", "exec truncate -s 1 d", SIGKILL}}) {
    const auto path = add_stalled(name);
    Child program({.arguments = {"sh", "-c", script}, .folder = folder_});
    ASSERT_TRUE(heard(fmt::format("stalled {}", name)));

    program.signal(signal);
    // A death by signal is told as 128 plus its number, as in 137 for SIGKILL and 130 for SIGINT.
    EXPECT_EQ(program.wait().code, 128 + signal);
    EXPECT_TRUE(heard(fmt::format("cancel {}", name)));
    EXPECT_TRUE(heard(fmt::format("closed {}", name)));
    EXPECT_EQ(state(path).on_disk, 0);
    EXPECT_TRUE(state(path).in_sync);
  }
}

TEST_F(Download, GoesOnForThoseWhoStillHaveTheFileOpen) {
  const auto path = add_stalled("a");
  // This one has opened the file but not read from it, and that alone has to keep the fetch alive
  // when cat is killed.
  const auto patient = open_file(path, O_RDONLY);
  Child impatient({.arguments = {"cat", path}});
  ASSERT_TRUE(heard("stalled a"));
  impatient.signal(SIGKILL);
  impatient.wait();

  provider_.resume();
  EXPECT_TRUE(read_all(patient) == content_);
  EXPECT_THAT(provider_.calls({"fetch", "cancel"}), ElementsAre("fetch a"));
}

TEST_F(Download, FiftyStalledOnesHoldUpNothingElse) {
  std::vector<std::future<void>> programs;
  for (int i = 0; i < 50; ++i) {
    const auto path = add_stalled(std::to_string(i));
    programs.push_back(std::async([path, i] {
      i % 2 == 0 ? void(read_file(path)) : must(open_file(path, O_WRONLY).write_at(0, "x"));
    }));
  }
  EXPECT_TRUE(eventually([&] { return provider_.calls({"stalled"}).size() == 50; }));

  provider_.add("other", "remote");
  // Of the 50 stalled files plus other and newer, rm takes other and 1, which leaves 50 names.
  // File 1 is still stalled then, and its program has to finish all the same.
  EXPECT_EQ(shell("cat other; echo ' local' >new; mv new newer; cat newer; rm other 1; ls | wc -l"),
            "remote local\n50\n");
  EXPECT_TRUE(heard("closed other"));

  provider_.resume();
  for (auto& program : programs) program.get();
}

TEST_F(Download, FollowsAFileThatIsRenamedDeletedOrOverwrittenMeanwhile) {
  std::map<std::string, std::future<std::string>> readers;
  for (const std::string name : {"renamed", "deleted", "overwritten"}) {
    readers[name] = std::async(read_file, add_stalled(name));
    EXPECT_TRUE(heard("stalled " + name));
  }
  // Moving and deleting leave the content wanted by its reader, but emptying makes it pointless,
  // so that fetch is cancelled.
  shell("mv renamed moved; rm deleted; : >overwritten");
  EXPECT_TRUE(heard("cancel overwritten"));

  provider_.resume();
  EXPECT_TRUE(readers["renamed"].get() == content_);
  EXPECT_TRUE(readers["deleted"].get() == content_);
  readers["overwritten"].get();

  provider_.disconnect();
  EXPECT_THAT(names_in(folder_), ElementsAre("moved", "overwritten"));
  EXPECT_TRUE(read_file(folder_ / "moved") == content_);
  EXPECT_EQ(read_file(folder_ / "overwritten"), "");
}

TEST_F(Download, DisconnectingFailsWaitingReaders) {
  const auto path = add_stalled("a");
  auto reader = std::async([&] { return platform::read_file(path); });
  EXPECT_TRUE(heard("stalled a"));

  provider_.disconnect();
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(provider_.count("cancel a"), 1);
}

TEST_F(Download, TheProviderCanAskForTheDataAndWaitForIt) {
  const auto path = provider_.add("a", content_);
  must(root_.hydrate(path));
  // The data is there by now, so the second call succeeds without another fetch.
  must(root_.hydrate(path));
  EXPECT_EQ(state(path).on_disk, content_.size());
  EXPECT_TRUE(state(path).in_sync);
  EXPECT_EQ(provider_.count("fetch a"), 1);

  const auto failing = provider_.add("b", content_);
  provider_.answer("fetch b", Status::NetworkUnavailable);
  EXPECT_EQ(error_of(root_.hydrate(failing)), "Network is unreachable");
  EXPECT_EQ(state(failing).on_disk, 0);

  provider_.disconnect();
  // The provider would now succeed, but without a connection it is not even asked, so the count
  // stays at 1.
  provider_.answer("fetch b", Status::Success);
  EXPECT_EQ(error_of(root_.hydrate(failing)), "Transport endpoint is not connected");
  EXPECT_EQ(provider_.count("fetch b"), 1);
}

TEST_F(Download, TheProviderCanAskForTheDataWithoutWaitingForIt) {
  const auto path = add_stalled("a");
  std::promise<base::Result<void>> told;
  auto outcome = told.get_future();
  // True says that a fetch is under way and the callback will tell how it ends. Once the data is
  // on disk the answer is false and the callback must not run.
  EXPECT_TRUE(must(root_.start_hydrating(
      path, [&](const base::Result<void>& fetched) { told.set_value(fetched); })));
  EXPECT_TRUE(heard("stalled a"));
  EXPECT_EQ(state(path).on_disk, 0);
  provider_.resume();
  EXPECT_TRUE(outcome.get());
  EXPECT_EQ(state(path).on_disk, content_.size());
  EXPECT_FALSE(must(root_.start_hydrating(path, [](const base::Result<void>&) { ADD_FAILURE(); })));

  // The end of the connection is the end of every download.
  const auto stalled = add_stalled("b");
  std::promise<base::Result<void>> ended;
  outcome = ended.get_future();
  must(root_.start_hydrating(stalled,
                             [&](const base::Result<void>& fetched) { ended.set_value(fetched); }));
  EXPECT_TRUE(heard("stalled b"));
  provider_.disconnect();
  EXPECT_EQ(error_of(outcome.get()), "Transport endpoint is not connected");
  EXPECT_EQ(
      error_of(root_.start_hydrating(stalled, [](const base::Result<void>&) { ADD_FAILURE(); })),
      "Transport endpoint is not connected");
}

class Pinning : public Download {
 protected:
  // Pinned files are fetched in the background, so this polls. It works only for files with
  // content, as an empty one stays at 0 bytes.
  bool gets_its_data(const Path& path) {
    return eventually([&] { return state(path).on_disk > 0; });
  }
};

TEST_F(Pinning, KeepsWhatIsInAPinnedFolderOrComesLater) {
  const auto kept = provider_.add_folder("kept");
  provider_.add_folder("kept/deep");
  const auto before = provider_.add("kept/deep/before", "1");
  const auto outside = provider_.add("outside", "2");
  provider_.add("moved", "3");

  must(root_.set_pin_state(kept, PinState::Pinned));
  EXPECT_TRUE(gets_its_data(before));
  EXPECT_TRUE(heard("pin kept/deep/before"));
  EXPECT_THAT(provider_.calls({"pin"}),
              ElementsAre("pin kept", "pin kept/deep", "pin kept/deep/before"));

  const auto after = provider_.add("kept/deep/after", "4");
  shell("mv moved kept");
  EXPECT_TRUE(gets_its_data(after));
  EXPECT_TRUE(gets_its_data(kept / "moved"));
  // Dropping the data of a pinned file is refused, but replacing it by a new version is allowed,
  // and the file is then fetched a second time.
  EXPECT_EQ(kind_of(root_.update(after, {.dehydrate = true})), Kind::PermissionDenied);

  must(root_.update(after,
                    {.metadata = provider_.serve("kept/deep/after", "5"), .dehydrate = true}));
  EXPECT_TRUE(gets_its_data(after));
  EXPECT_EQ(provider_.count("fetch kept/deep/after"), 2);
  EXPECT_EQ(state(outside).on_disk, 0);

  // Unpinning the folder reaches before as well, or its data could not be dropped here.
  must(root_.set_pin_state(kept, PinState::Unspecified));
  must(root_.update(before, {.dehydrate = true}));
}

TEST_F(Pinning, TriesAgainLaterAndAfterTheNextConnect) {
  provider_.answer("fetch a", Status::NetworkUnavailable);
  must(root_.set_pin_state(provider_.add("a", "remote"), PinState::Pinned));
  // The wait between attempts grows from 10 to 20 seconds. The answer changes while the second nap
  // is still on, so the third attempt succeeds.
  ASSERT_TRUE(clock_.pass_nap(10s));
  ASSERT_TRUE(clock_.await_nap(20s));
  provider_.answer("fetch a", Status::Success);
  clock_.advance(20s);
  EXPECT_TRUE(gets_its_data(folder_ / "a"));

  must(root_.set_pin_state(folder_, PinState::Pinned));
  provider_.disconnect();
  const auto late = provider_.add("b", "remote");
  provider_.connect();
  EXPECT_TRUE(gets_its_data(late));
}

TEST_F(Pinning, ANewVersionReplacesTheDownloadOfTheOldOne) {
  const auto path = add_stalled("a");
  must(root_.set_pin_state(path, PinState::Pinned));
  ASSERT_TRUE(heard("stalled a"));

  // Both versions have the same length, so only the comparison of the bytes at the end can tell
  // which one was kept.
  const auto newer = noise(content_.size(), 2);
  must(root_.update(path, {.metadata = provider_.serve("a", newer), .dehydrate = true}));
  provider_.resume();
  EXPECT_TRUE(gets_its_data(path));
  EXPECT_TRUE(read_file(path) == newer);
}

}  // namespace
}  // namespace support
