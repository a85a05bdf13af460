#include "system/display.h"

#include <csignal>

#include "base/text.h"
#include "support/eventually.h"

namespace support {
namespace {

/// In milliseconds. GLFW takes two presses of a key within the same one for a single press.
constexpr const char* kKeyDelay = "4";

}  // namespace

Display::Display()
    // It picks a free number, and prints it when it is ready.
    : server_({{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                "420x560x24", "-fbdir", files_.path()}}) {
  const auto ready = [&] { return server_.out().ends_with('\n'); };
  if (!eventually([&] { return ready() || !server_.running(); }) || !ready()) {
    throw std::runtime_error("Xvfb did not start:\n" + server_.err());
  }
  name_ = fmt::format(":{}", base::trim(server_.out()));
}

Command Display::showing(Command command) const {
  command.environment["DISPLAY"] = name_;
  command.environment["LC_ALL"] = "C.UTF-8";
  command.environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
  // These two keep Mesa from using threads, which ThreadSanitizer could not follow.
  command.environment["LP_NUM_THREADS"] = "0";
  command.environment["MESA_SHADER_CACHE_DISABLE"] = "true";
  command.environment["LD_PRELOAD"] = KEEP_LOADED;
  command.environment["ASAN_OPTIONS"] += " verify_asan_link_order=0";
  // The sanitizers guess where a loaded library keeps its thread-local data, and now and then
  // crash on a wrong guess.
  for (const char* options : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    command.environment[options] += " intercept_tls_get_addr=0";
  }
  return command;
}

void Display::type(const std::string& text) const { xdotool({"type", "--delay", kKeyDelay, text}); }

void Display::press(std::initializer_list<std::string> keys) const {
  std::vector<std::string> arguments = {"key", "--delay", kKeyDelay};
  arguments.insert(arguments.end(), keys);
  xdotool(arguments);
}

void Display::click(int x, int y) const {
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void Display::await_colour(std::uint32_t colour) const {
  const std::string_view pixel(reinterpret_cast<const char*>(&colour), 3);
  if (!eventually([&] { return screenshot().contains(pixel); })) {
    throw std::runtime_error(fmt::format("the screen never showed {:06X}", colour));
  }
}

std::string Display::scan_qr_code() const {
  Outcome scan;
  const auto scanned = [&] {
    const Path picture = write_file(files_ / "screen.xwd", screenshot());
    scan = run({{"zbarimg", "--quiet", "--raw", "--nodbus", "--oneshot", "-Sdisable", "-Sqr.enable",
                 picture}});
    return scan.code == 0;
  };
  if (!eventually(scanned)) throw std::runtime_error("no QR code on the screen\n" + scan.err);
  return scan.out;
}

void Display::shut_down() {
  server_.signal(SIGTERM);
  server_.wait();
}

void Display::xdotool(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), "xdotool");
  const auto outcome = run(showing({arguments}));
  if (outcome.code != 0) throw std::runtime_error("xdotool failed: " + outcome.err);
}

/// The server keeps its screen in a file, in the format of xwd(1).
std::string Display::screenshot() const { return read_file(files_ / "Xvfb_screen0"); }

}  // namespace support
