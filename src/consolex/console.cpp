/*
 * Carries out the console modes through the platform layer and gives its failures a kind of their
 * own. `init` maps a mode to one of the operations, and `set_mode` does the same without telling
 * whether a console was created. Once a console is joined or created, the standard streams are
 * redirected to it.
 */
#include "consolex/console.h"

#include "base/text.h"
#include "platform/console.h"

namespace consolex::console {
namespace {

using error::Error;

Result<void> failing_as(Error::Kind kind, const base::Result<void>& outcome) {
  if (!outcome) return std::unexpected(Error{kind, outcome.error().text()});
  return {};
}

Result<Attached> create() {
  TRY(failing_as(Error::Kind::Create, platform::console::create()));
  set_std_handles();
  return Attached{.created = true};
}

}  // namespace

Result<Mode> parse_mode(std::string_view text) {
  const auto name = base::to_ascii_lower(text);
  if (name == "auto") return Mode::Auto;
  if (name == "show") return Mode::Show;
  if (name == "hide") return Mode::Hide;
  if (name == "keep") return Mode::Keep;
  // Keeps the text as it was given, not the lower-case copy, so that the message repeats what the
  // user typed.
  return std::unexpected(Error{Error::Kind::InvalidMode, std::string(text)});
}

bool has_console() { return platform::console::exists(); }

void set_std_handles() { platform::console::redirect_streams(); }

Result<Attached> attach() {
  if (has_console()) return Attached{};
  // A failure to join is not reported; it only leads to a console of our own.
  if (!platform::console::join_parent()) return create();
  set_std_handles();
  return Attached{};
}

Result<Attached> show() {
  // The old console goes first, and if that fails no new one is opened.
  TRY(detach());
  return create();
}

Result<void> detach() {
  if (!has_console()) return {};
  return failing_as(Error::Kind::Release, platform::console::release());
}

Result<Attached> init(Mode mode) {
  switch (mode) {
    case Mode::Auto: return attach();
    case Mode::Show: return show();
    case Mode::Hide: TRY(detach()); return Attached{};
    case Mode::Keep: return Attached{};
  }
  std::unreachable();
}

Result<void> set_mode(Mode mode) {
  TRY(init(mode));
  return {};
}

Result<void> wait_key() {
  return failing_as(Error::Kind::ReadInput, platform::console::read_key());
}

}  // namespace consolex::console
