#include "base/log.h"

#include <algorithm>
#include <array>
#include <ranges>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "base/text.h"

namespace base {
namespace {

/// In the order of `LogLevel`.
constexpr std::array<std::string_view, 6> kLevelNames = {"TRACE", "DEBUG", "INFO",
                                                         "WARN",  "ERROR", "OFF"};

std::optional<LogLevel> parse_level(std::string_view text) {
  const auto* name = std::ranges::find(kLevelNames, to_upper(trim(text)));
  if (name == kLevelNames.end()) return std::nullopt;
  return static_cast<LogLevel>(name - kLevelNames.begin());
}

LogFilter& active_filter() {
  static LogFilter filter;
  return filter;
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  for (const auto piece : std::views::split(text, ',')) {
    const std::string_view rule(piece.begin(), piece.end());
    const auto equals = rule.find('=');
    const bool has_module = equals != std::string_view::npos;
    const auto level = parse_level(has_module ? rule.substr(equals + 1) : rule);
    if (!level) return std::nullopt;
    filter.rules_.push_back({std::string(has_module ? trim(rule.substr(0, equals)) : ""), *level});
  }
  return filter;
}

bool LogFilter::allows(std::string_view module, LogLevel level) const {
  const Rule* best = &rules_.front();
  for (const Rule& rule : rules_) {
    if (module.starts_with(rule.module) && rule.module.size() >= best->module.size()) best = &rule;
  }
  return level >= best->level;
}

void init_logging(std::string_view filter) {
  active_filter() = LogFilter::parse(filter).value_or(LogFilter());
  auto logger =
      std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %v", spdlog::pattern_time_type::utc);
  spdlog::set_default_logger(std::move(logger));
}

void Logger::write(LogLevel level, fmt::string_view text, fmt::format_args args) const {
  if (!active_filter().allows(module_, level)) return;
  // The filter has decided already, and the level is named in our own words.
  spdlog::info("{:>5} {}: {}", kLevelNames[std::to_underlying(level)], module_,
               fmt::vformat(text, args));
}

}  // namespace base
