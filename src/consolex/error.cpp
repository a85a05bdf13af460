/*
 * Words each kind of console failure as a message. The switch has no default, so a compiler can
 * warn about a kind without one; falling past it is undefined behaviour.
 */
#include "consolex/error.h"

namespace consolex::error {

std::string Error::text() const {
  switch (kind) {
    case Kind::Create: return fmt::format("could not create a console: {}", detail);
    case Kind::Release: return fmt::format("could not release the console: {}", detail);
    case Kind::InvalidMode:
      return fmt::format("invalid mode `{}`; expected `auto`, `show`, `hide` or `keep`", detail);
    case Kind::ReadInput: return fmt::format("could not read the console input: {}", detail);
  }
  std::unreachable();
}

}  // namespace consolex::error
