/*
 * Turns the words of a command line into a command to run, a text to print or a usage error.
 * `parse` builds a `Grammar`, whose subcommands write their arguments into a struct of their own
 * and copy it to `chosen` once the parser has accepted them. The words are rewritten before
 * parsing and checked again afterwards, because the parser accepts some that should be refused.
 * Help and usage texts are built from the same declarations, so a new option shows up in them
 * without further work.
 */
#include "app/cli/command_line.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "app/cli/help_page.h"
#include "base/product.h"
#include "base/text.h"

namespace vantorell::cli {
namespace {

// Words behind this one are arguments even if they begin with a dash.
constexpr std::string_view kEndOfOptions = "--";

/// A subcommand being declared, whose arguments land in the fields of an `Args`.
template <class Args>
class Subcommand {
 public:
  // The callback shares ownership of the `Args`, because the `Subcommand` itself is a temporary
  // that is gone before anything is parsed. It runs once the subcommand has been parsed, and only
  // then does `chosen` change.
  Subcommand(CLI::App& app, Cmd& chosen) : app_(app) {
    app.callback([&chosen, args = args_] { chosen = *args; });
  }

  template <class Value>
  Subcommand& argument(const char* name, Value Args::* field, const char* help = "") {
    // A name without dashes makes the parser take it as a positional argument.
    add(name, field, help).required();
    return *this;
  }

  Subcommand& option(const char* name, const char* value_name,
                     std::optional<std::string> Args::* field, const char* help) {
    // This text does more than fill the help page: `complaint_about` takes an option without it
    // for a flag. An option declared without a value name would be refused when written as
    // "--name=x".
    add(name, field, help).option_text(value_name);
    return *this;
  }

  Subcommand& flag(const char* name, bool Args::* field, const char* help) {
    app_.add_flag(name, (*args_).*field, help);
    return *this;
  }

 private:
  template <class Value>
  CLI::Option& add(const char* name, Value Args::* field, const char* help) {
    // Captures a plain pointer and a reference. The names must therefore be literals or live as
    // long, and the fields are kept alive by the callback set in the constructor.
    const auto take = [name, &value = (*args_).*field](const std::string& given) {
      // A path may hold bytes that are not UTF-8, as file names on Linux can, but it must not be
      // empty. For other values it is the other way round: empty is accepted here, invalid UTF-8
      // is not.
      if constexpr (std::same_as<Value, base::Path>) {
        if (given.empty()) throw CLI::ValidationError(fmt::format("{} must not be empty", name));
      } else if (!base::is_utf8(given)) {
        throw CLI::ValidationError(fmt::format("{} must be valid UTF-8", name));
      }
      value = given;
    };
    return *app_.add_option_function<std::string>(name, take, help);
  }

  CLI::App& app_;
  std::shared_ptr<Args> args_ = std::make_shared<Args>();
};

/// The whole command line as the parser knows it, and where the parser leaves its findings.
struct Grammar {
  explicit Grammar(const std::string& program);

  template <class Args>
  Subcommand<Args> command(const char* name, const char* about) {
    return {*top.add_subcommand(name, about), chosen};
  }

  void declare_pairing_commands();
  void declare_daemon_commands();
  void declare_file_commands();

  CLI::App top;
  // Keeps its default value when no subcommand with a callback was parsed, as with "help".
  Cmd chosen;
  std::vector<std::string> help_topics;
};

Grammar::Grammar(const std::string& program) : top("Vantorell desktop client", program) {
  // Has to come before the subcommands are declared, since each copies the help flag of its parent
  // when it is added.
  top.set_help_flag("-h,--help", "Print help");
  top.set_version_flag("-V,--version",
                       fmt::format("{} {}", base::kProductName, base::kProductVersion),
                       "Print version");
  declare_pairing_commands();
  declare_daemon_commands();
  declare_file_commands();
  // Added without `command`, as it has no `Args` and chooses nothing. `parse` asks for it by name.
  top.add_subcommand("help", "Print this message or the help of the given subcommand(s)")
      ->add_option("COMMAND", help_topics);
  // Exactly one. A bare program name is therefore a parse error and is answered with the usage of
  // the top command.
  top.require_subcommand(1);
}

void Grammar::declare_pairing_commands() {
  command<Login>("login",
                 "Log this machine in to a Vantorell identity via a QR code scanned on your phone; "
                 "stores the key in the OS keyring. Needed only to re-pair; `mount --persist` logs "
                 "in automatically")
      .argument("ID_TAG", &Login::id_tag,
                "Your Vantorell identity, e.g. `alice.example.com` (API host `ax-q.{idTag}`)")
      .option("--name", "NAME", &Login::name,
              "Device name shown on the phone [default: this machine's hostname]");

  command<Logout>("logout",
                  "Log this machine out: revoke its key on the server and delete it locally")
      .argument("ID_TAG", &Logout::id_tag, "Your Vantorell identity, as given to `login`");

  command<Mount>("mount",
                 "Mount your files. By default the mount is temporary: you pair by QR, the key "
                 "stays in memory and the mount runs in the foreground until Ctrl-C, when the key "
                 "is revoked. With `--persist`, the key is stored and the daemon keeps the mount")
      .argument("ID_TAG", &Mount::id_tag, "Your Vantorell identity, e.g. `alice.example.com`")
      .argument("MOUNTPOINT", &Mount::mountpoint)
      .flag("--persist", &Mount::persist,
            "Keep the key in the OS keyring and let the daemon own the mount (survives "
            "logout/reboot; enables --mode)")
      .option("--name", "NAME", &Mount::name,
              "Device name shown on the phone when pairing [default: this machine's hostname; "
              "temporary mounts: \"<hostname> (temporary)\"]")
      .option("--mode", "MODE", &Mount::mode,
              "Cache mode (needs `--persist`): `off` (no local copy), `on-demand` (metadata DB, "
              "files cached on open) or `pinned` (as `on-demand`, every file kept cached for "
              "offline use) [default: off]");
}

void Grammar::declare_daemon_commands() {
  command<Daemon>("daemon",
                  "Run the mount daemon in the foreground (other commands start it on demand)");

  command<Status>("status", "List the daemon's mounts");

  command<Pause>("pause", "Stop syncing an `on-demand` mount (the files stay mounted)")
      .argument("ID", &Pause::id);

  command<Resume>("resume", "Restart syncing a paused mount").argument("ID", &Resume::id);

  command<Unmount>("unmount", "Remove a persistent mount")
      .argument("TARGET", &Unmount::target, "Mount id (see `status`) or mountpoint")
      .flag("--discard", &Unmount::discard,
            "Unmount even while uploads are in flight; unsent files are dropped");
}

void Grammar::declare_file_commands() {
  command<Versions>("versions", "List the earlier versions of a file in a mount")
      .argument("PATH", &Versions::path);

  command<Restore>("restore", "Make an earlier version the current content of a file")
      .argument("PATH", &Restore::path)
      .argument("FILE_ID", &Restore::file_id, "Version id, as listed by `versions`")
      .flag("--as-copy", &Restore::as_copy,
            "Restore into a new sibling file instead of replacing the current content");

  command<Pin>("pin", "Keep a file or folder of an `on-demand` mount cached for offline use")
      .argument("PATH", &Pin::path);

  command<Unpin>("unpin", "Stop keeping a file or folder (and everything under it) cached")
      .argument("PATH", &Unpin::path);
}

std::vector<const CLI::App*> subcommands_of(const CLI::App& command) {
  // The null filter asks for all declared subcommands. Called without an argument, as in
  // `reached`, the same method gives only those found on the command line.
  return command.get_subcommands(nullptr);
}

/// As in "<PATH>", "--name <NAME>" and "-h, --help".
std::string term_for(const CLI::Option& option) {
  if (option.get_positional()) {
    return option.get_required() ? fmt::format("<{}>", option.get_name())
                                 : fmt::format("[{}]", option.get_name());
  }
  auto term = option.get_name();
  if (!option.get_snames().empty()) term = fmt::format("-{}, {}", option.get_snames()[0], term);
  if (!option.get_option_text().empty()) term += fmt::format(" <{}>", option.get_option_text());
  return term;
}

// Gives "app restore [OPTIONS] <PATH> <FILE_ID>" for a command with a flag, but "app pause <ID>"
// for one that has only "--help", which does not count as an option here.
std::string usage_of(const CLI::App& command) {
  if (command.get_parent() == nullptr) return command.get_name() + " <COMMAND>";
  std::string options;
  std::string arguments;
  for (const auto* option : command.get_options()) {
    if (option->get_positional()) {
      arguments += " " + term_for(*option);
    } else if (option != command.get_help_ptr()) {
      options = " [OPTIONS]";
    }
  }
  return fmt::format("{} {}{}{}", command.get_parent()->get_name(), command.get_name(), options,
                     arguments);
}

// Sorts the options of a command into arguments and options. The rotation at the end relies on the
// help flag being the first option of a subcommand: "--help, --persist, --name" becomes
// "--persist, --name, --help".
HelpPage help_of(const CLI::App& command) {
  HelpPage page{.about = command.get_description(), .usage = usage_of(command)};
  for (const auto* subcommand : subcommands_of(command)) {
    page.commands.push_back({subcommand->get_name(), subcommand->get_description()});
  }
  for (const auto* option : command.get_options()) {
    // Such an option is indented by the width of "-h, ", so that the long names line up.
    const bool long_only = option->nonpositional() && option->get_snames().empty();
    (option->get_positional() ? page.arguments : page.options)
        .push_back({(long_only ? "    " : "") + term_for(*option), option->get_description()});
  }
  // A subcommand's own options come before the "--help" that it inherits.
  if (command.get_parent() != nullptr) std::ranges::rotate(page.options, page.options.begin() + 1);
  return page;
}

// The complaint may quote a word from the command line that is not valid UTF-8, so it is converted
// before it is shown.
UsageError misuse_of(const CLI::App& command, std::string_view complaint) {
  return {fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.",
                      base::lossy_utf8(complaint), usage_of(command))};
}

std::string unknown_subcommand(std::string_view name) {
  return fmt::format("unrecognized subcommand '{}'", name);
}

// Goes down one level per topic, and stays at the top command if there are none. In "help mount
// x", the word x is looked up among the subcommands of `mount`, which has none, so the error shows
// the usage of `mount`.
Parsed help_about(const CLI::App& top, std::span<const std::string> topics,
                  std::optional<std::size_t> width) {
  const CLI::App* command = &top;
  for (const auto& topic : topics) {
    const auto candidates = subcommands_of(*command);
    const auto found = std::ranges::find(candidates, topic, &CLI::App::get_name);
    if (found == candidates.end()) return misuse_of(*command, unknown_subcommand(topic));
    command = *found;
  }
  return Info{help_of(*command).text(width)};
}

/// The subcommand that the parser came to, or else the top command.
const CLI::App& reached(const CLI::App& top) {
  // Also called after the parser has thrown, so that an error shows the usage of the subcommand in
  // which it arose.
  const auto entered = top.get_subcommands();
  return entered.empty() ? top : *entered.front();
}

// A lone "-" is an ordinary word, as it commonly stands for standard input or output.
bool is_option(std::string_view word) { return word.starts_with('-') && word.size() > 1; }

/// The words among which options are looked for.
std::span<const std::string> before_end_of_options(std::span<const std::string> words) {
  // Yields all the words if there is no "--".
  return {words.begin(), std::ranges::find(words, kEndOfOptions)};
}

/// The parser lets a flag have a value, and takes even another option for an option's value.
std::optional<std::string> complaint_about(const CLI::Option& option,
                                           std::span<const std::string> words) {
  const auto name = option.get_name();
  // No value name means a flag, so "--persist=yes" is answered with "--persist takes no value".
  if (option.get_option_text().empty()) {
    const auto assigns = [&](const auto& word) { return word.starts_with(name + '='); };
    if (std::ranges::any_of(words, assigns)) return name + " takes no value";
  } else if (const auto given = std::ranges::find(words, name);
             given != words.end() && (given + 1 == words.end() || is_option(given[1]))) {
    return name + " needs a value";
  } else if (option.count() > 1) {
    return name + " is given more than once";
  }
  return std::nullopt;
}

/// What is wrong with the words that were parsed, said better than the parser does.
std::optional<std::string> complaint_about(const CLI::App& top,
                                           std::span<const std::string> words) {
  const auto& command = reached(top);
  // Includes what the subcommand left over. Without a subcommand, "frob" is reported as an
  // unrecognized subcommand, but "--frob" as an unexpected argument.
  for (const auto& word : top.remaining(true)) {
    if (word == kEndOfOptions) continue;
    if (&command == &top && !is_option(word)) return unknown_subcommand(word);
    return fmt::format("unexpected argument '{}'", word);
  }
  for (const auto* option : command.get_options()) {
    if (option->get_positional()) continue;
    // Only words before "--" are searched, so that a file called "--name" can still be given as an
    // argument.
    if (auto complaint = complaint_about(*option, before_end_of_options(words))) return complaint;
  }
  return std::nullopt;
}

/// The words as the parser wants them: last first, and with "--name=" spelled as an option and an
/// empty value, which it would otherwise fill with the next word.
std::vector<std::string> for_parser(std::span<const std::string> words) {
  // An iterator into `words`, so the loop can tell by position whether a word still counts as an
  // option.
  const auto end_of_options = before_end_of_options(words).end();
  std::vector<std::string> stack;
  for (auto word = words.begin(); word != words.end(); ++word) {
    // The first "=" must also be the last character: "--name=" is split, but "--name=a=" is left
    // whole because it has a value.
    if (word < end_of_options && word->starts_with("--") && word->find('=') == word->size() - 1) {
      stack.insert(stack.end(), {word->substr(0, word->size() - 1), ""});
    } else {
      stack.push_back(*word);
    }
  }
  // Reversed as a whole only after splitting, so the parser, which takes words from the back,
  // still meets "--name" before its empty value.
  std::ranges::reverse(stack);
  return stack;
}

}  // namespace

Parsed parse(std::span<const std::string> arguments, std::optional<std::size_t> width) {
  // The first argument is the path of the program, so `arguments` must not be empty. Its file name
  // is what the usage lines show.
  Grammar grammar(base::Path(arguments.front()).filename());
  const auto& top = grammar.top;
  const auto words = arguments.subspan(1);
  try {
    grammar.top.parse(for_parser(words));
  } catch (const CLI::CallForHelp&) {
    // Asking for help stops the parser with an exception, so required arguments may be absent:
    // "mount --help" shows the page of `mount`.
    return Info{help_of(reached(top)).text(width)};
  } catch (const CLI::CallForVersion& version) {
    return Info{version.what()};
  } catch (const CLI::ParseError& error) {
    // The parser's own message is used only when `complaint_about` finds nothing to say about the
    // words.
    return misuse_of(reached(top), complaint_about(top, words).value_or(error.what()));
  }
  // Needed even after a successful parse, since "--name --persist" gets through with "--persist"
  // as the name. It has to come before `chosen` is used.
  if (const auto complaint = complaint_about(top, words)) {
    return misuse_of(reached(top), *complaint);
  }
  if (top.got_subcommand("help")) return help_about(top, grammar.help_topics, width);
  // A member is not moved implicitly on return, hence the explicit move.
  return std::move(grammar.chosen);
}

}  // namespace vantorell::cli
