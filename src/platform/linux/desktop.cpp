#include "platform/desktop.h"

#include <array>
#include <csignal>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/detached.h"
#include "platform/linux/spawn.h"
#include "platform/linux/system_call.h"

namespace platform::desktop {
namespace {

using Arguments = std::vector<std::string>;

std::string read_to_end(const File& stream) {
  std::string bytes;
  std::array<char, 1024> buffer{};
  const auto read = [&] { return ::read(stream.handle(), buffer.data(), buffer.size()); };
  while (const auto count = system_call(read).value_or(0)) bytes.append(buffer.data(), count);
  return bytes;
}

/// Runs a program that answers with a path. None if it has no answer, and an error if it cannot be
/// started.
Result<std::optional<Path>> ask_for_path(Arguments arguments, std::stop_token stop) {
  std::array<File::Handle, 2> ends{};
  TRY(checked(::pipe2(ends.data(), O_CLOEXEC)));
  const File ours(ends[0]);
  std::optional<File> theirs(ends[1]);
  const pid_t child = TRY(spawn(std::move(arguments), &*theirs));
  theirs.reset();

  std::string answer;
  {
    // Only until the child is reaped is its id sure to be its own.
    const std::stop_callback dismiss(stop, [&] { ::killpg(child, SIGKILL); });
    answer = read_to_end(ours);
  }
  if (answer.ends_with('\n')) answer.pop_back();
  if (!reap(child) || answer.empty()) return std::nullopt;
  return answer;
}

}  // namespace

Result<void> open(const std::string& target) { return start_detached("xdg-open", {target}); }

std::optional<Path> pick_folder(std::stop_token stop) {
  for (const auto& dialog : {Arguments{"zenity", "--file-selection", "--directory"},
                             Arguments{"kdialog", "--getexistingdirectory"}}) {
    if (const auto answer = ask_for_path(dialog, stop)) return *answer;
  }
  return std::nullopt;
}

std::optional<Path> find_font(FontWeight weight, std::u32string_view characters) {
  auto pattern = fmt::format("Inter,sans-serif:{}:scalable=true:color=false",
                             weight == FontWeight::Medium ? "medium" : "regular");
  if (!characters.empty()) pattern += ":charset=";
  for (const std::uint32_t character : characters) pattern += fmt::format(" {:x}", character);
  return ask_for_path({"fc-match", "--format=%{file}", pattern}, {}).value_or(std::nullopt);
}

void on_display_lost(std::function<void()> last_words) {
  static std::function<void()> current;
  current = std::move(last_words);

  // Xlib is there only if the toolkit has brought it along. It exits when the handler returns.
  using Handler = int (*)(void* display);
  const auto set_handler =
      reinterpret_cast<Handler (*)(Handler)>(::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
  if (set_handler == nullptr) return;
  set_handler([](void*) {
    if (current) current();
    return 0;
  });
}

}  // namespace platform::desktop
