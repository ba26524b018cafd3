#pragma once

// A command line, declared once. A program (or one of its subcommands) declares each option and
// positional argument with its help text; parse() fills the caller's variables from the arguments, and
// helpText() is written from the same declarations, so the help cannot drift from what is accepted.
//
//   base::ArgsParser parser("klmobile get");
//   std::string assetID;
//   std::optional<std::string> output;
//   parser.addPositional(assetID, "ASSET_ID", "the photo's id");
//   parser.addOption(output, {.name = "output", .shortName = 'o', .valueName = "FILE",
//                             .help = "where to write it", .required = true});
//   auto outcome = parser.parse(args);
//   if (!outcome) print(parser.usageErrorLine(outcome.error().message()));
//
// What a command line may hold:
// - "--name VALUE" and "--name=VALUE" for an option with a value, "-n VALUE" for its short alias. The
//   value is taken as it is, even when it starts with "-" ("--message -x").
// - "--name" or "-n" for a flag; a flag given a value ("--name=x") is a usage error.
// - Positional arguments, anywhere between the options. "-" alone and negative numbers ("-1", "-.5") are
//   positional; "--" ends the options, so that everything after it is positional.
// - "-h" or "--help", declared by the parser itself: parse() stops there with HelpRequested.
// An option that is not declared repeatable may be given once. Positionals fill their declarations in
// order, each taking as many as it may while leaving the later ones their minimum.
//
// Every usage error is an Error with an ArgsProblem code and one sentence without a full stop that names
// what is wrong ("the option --size needs a value", "unexpected argument 'x'"). A value that its
// ValueParser refuses gives that parser's own message. usageErrorLine() turns any problem, the parser's
// or the caller's own checks after parsing, into the one line a program prints:
// "klmobile: PROBLEM (klmobile get --help)".

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/base/ErrorOr.h"

namespace base {

enum class ArgsProblem {
  UnknownOption = 1,   // "--frobnicate": no such option
  MissingValue,        // "--size" at the end, with no value after it
  UnexpectedValue,     // "--flag=x": the flag takes no value
  RepeatedOption,      // "--album 1 --album 2" for an option that may be given once
  MissingOption,       // a required option is not there
  MissingArgument,     // fewer positional arguments than declared
  UnexpectedArgument,  // more positional arguments than declared
  InvalidValue,        // a ValueParser refused the value (its message)
};

// Turns an argument's text into a value, or refuses it with the caller's message.
template <typename T>
using ValueParser = std::function<ErrorOr<T>(const std::string& text)>;

class ArgsParser {
 public:
  enum class Outcome { Parsed, HelpRequested };
  enum class Repeat { Once, Many };
  static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

  struct OptionInfo {
    std::string name = {};       // the long name without its dashes: "output" for --output
    char shortName = 0;          // 'o' for -o; 0 for none
    std::string valueName = {};  // how the help shows the value: "FILE"; empty for a flag
    std::string help = {};       // empty: accepted, but left out of the help
    bool required = false;
  };

  // program: how the command is typed, "klmobile edit"; its first word names the tool in messages.
  explicit ArgsParser(std::string program);

  // A paragraph under the usage line, and text after the list of options (forms of values, notes).
  void setSummary(std::string summary) { summary_ = std::move(summary); }
  void setDetails(std::string details) { details_ = std::move(details); }
  // Everything after the first positional argument is positional too: for a command whose arguments
  // belong to a subcommand ("klmobile edit -o x": "-o" is edit's).
  void setStopsAtFirstPositional(bool stops) { stopsAtFirstPositional_ = stops; }

  // The general form: accept is called with each value in the order given.
  void addOption(OptionInfo info, Repeat repeat,
                 std::function<ErrorOr<void>(const std::string& value)> accept);

  void addFlag(bool& set, OptionInfo info);
  // A string value keeps what it holds when the option is not given.
  void addOption(std::string& value, OptionInfo info);
  void addOption(std::optional<std::string>& value, OptionInfo info);
  void addRepeatedOption(std::vector<std::string>& values, OptionInfo info);
  template <typename T>
  void addOption(T& value, OptionInfo info, std::type_identity_t<ValueParser<T>> parse) {
    addOption(std::move(info), Repeat::Once, [&value, parse](const std::string& text) -> ErrorOr<void> {
      KL_TRY(value, parse(text));
      return {};
    });
  }
  template <typename T>
  void addOption(std::optional<T>& value, OptionInfo info, std::type_identity_t<ValueParser<T>> parse) {
    addOption(std::move(info), Repeat::Once, [&value, parse](const std::string& text) -> ErrorOr<void> {
      KL_TRY(value, parse(text));
      return {};
    });
  }
  template <typename T>
  void addRepeatedOption(std::vector<T>& values, OptionInfo info,
                         std::type_identity_t<ValueParser<T>> parse) {
    addOption(std::move(info), Repeat::Many, [&values, parse](const std::string& text) -> ErrorOr<void> {
      KL_TRY(T value, parse(text));
      values.push_back(std::move(value));
      return {};
    });
  }

  // Positional arguments, by name as the help shows them ("ASSET_ID").
  void addPositional(std::string& value, std::string name, std::string help);                 // exactly one
  void addPositional(std::optional<std::string>& value, std::string name, std::string help);  // none or one
  void addPositionals(std::vector<std::string>& values, std::string name, std::string help,
                      size_t minimum = 0, size_t maximum = kUnlimited);

  // Reads the arguments (without the program's name) into the declared variables, once per parser. After
  // an error some of them may have been filled in; the caller ends with the usage error.
  ErrorOr<Outcome> parse(const std::vector<std::string>& args);

  const std::string& program() const { return program_; }
  // "usage: PROGRAM ARGUMENTS", wrapped to the width of a terminal.
  std::string usageLine() const;
  // The usage line, the summary, the arguments and options with their help, and the details.
  std::string helpText() const;
  // "TOOL: PROBLEM (PROGRAM --help)", without a line end.
  std::string usageErrorLine(const std::string& problem) const;

 private:
  struct Option {
    OptionInfo info;
    Repeat repeat = Repeat::Once;
    std::function<ErrorOr<void>(const std::string& value)> accept;
    bool takesValue() const { return !info.valueName.empty(); }
  };
  struct Positional {
    std::string name;
    std::string help;
    size_t minimum = 0;
    size_t maximum = 0;
    std::function<void(const std::string& value)> accept;
  };

  void add(Option option);
  const Option* findLong(const std::string& name) const;
  const Option* findShort(char name) const;
  ErrorOr<void> assignPositionals(const std::vector<std::string>& values) const;
  static std::string usageForm(const Option& option);
  static std::string usageForm(const Positional& positional);

  std::string program_;
  std::string summary_;
  std::string details_;
  bool stopsAtFirstPositional_ = false;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
};

// Small value parsers for options. Their message is the caller's, said as it is when the text is
// refused; "{}" in it stands for the text given ("--quality takes a number from 0 to 1, not '{}'").
namespace args {

std::string refusal(const std::string& message, const std::string& text);

// A whole number in decimal from minimum to maximum; no sign but "-", no blanks.
template <typename Integer>
requires std::is_integral_v<Integer> ValueParser<Integer> integerIn(Integer minimum, Integer maximum,
                                                                    std::string message) {
  return [=](const std::string& text) -> ErrorOr<Integer> {
    Integer value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < minimum ||
        value > maximum)
      return Error(ArgsProblem::InvalidValue, refusal(message, text));
    return value;
  };
}

// A decimal number from minimum to maximum ("0.5", "1e-3"); no infinity or NaN, no blanks.
template <typename Number>
requires std::is_floating_point_v<Number> ValueParser<Number> numberIn(Number minimum, Number maximum,
                                                                       std::string message) {
  return [=](const std::string& text) -> ErrorOr<Number> {
    Number value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(value >= minimum && value <= maximum))
      return Error(ArgsProblem::InvalidValue, refusal(message, text));
    return value;
  };
}

// One of the choices, spelled exactly.
ValueParser<std::string> oneOf(std::vector<std::string> choices, std::string message);
// Any text but the empty one.
ValueParser<std::string> nonEmpty(std::string message);

}  // namespace args

}  // namespace base
