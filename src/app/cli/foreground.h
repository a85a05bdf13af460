#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/failure.h"
#include "base/runtime.h"

namespace vantorell::cli {

/// A temporary mount on the console, from pairing until Ctrl-C or an `Ending` has closed it. True
/// if it closed cleanly.
Result<bool> run_temp(std::string_view id_tag, const Path& folder,
                      const std::optional<std::string>& name, base::Runtime& runtime);

}  // namespace vantorell::cli
