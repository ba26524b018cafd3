/*
 * Declarations fill two lists, options_ and positionals_, and each entry holds a callback that
 * writes into the caller's variable. parse() walks the arguments once: it sends each option's
 * value to its callback and collects the other words. It then checks required options and hands
 * the collected words to assignPositionals(), which splits them among the positional declarations
 * in order. usageLine() and helpText() are built from the same two lists. Every declaration must
 * therefore be added before parse() or before the help is written. Usage errors come back as Error
 * values tagged with an ArgsProblem, made through problem().
 */
#include "Platform/base/ArgsParser.h"

#include <algorithm>
#include <cctype>

namespace base {

namespace {

// Column at which usageLine() breaks onto an indented continuation line.
constexpr size_t kLineWidth = 100;
// Option forms longer than this put their help on the next line.
constexpr size_t kWidestForm = 26;

Error problem(ArgsProblem kind, std::string sentence) { return Error(kind, std::move(sentence)); }

// "-1", "-0.5", "-.5": a number, not an option.
bool isNegativeNumber(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  // For "-.5", first is 2 and '5' is tested. For "-." first equals the size, so it counts as an
  // option form. For "-x" the digit test fails.
  const size_t first = argument[1] == '.' ? 2 : 1;
  return first < argument.size() && std::isdigit(static_cast<unsigned char>(argument[first]));
}

// Lines of text after the first, indented by indent.
std::string indentFollowingLines(const std::string& text, size_t indent) {
  std::string out;
  for (char c : text) {
    out += c;
    // Each newline gets indent spaces after it, so a help text of several lines stays in the help
    // column.
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

}  // namespace

ArgsParser::ArgsParser(std::string program) : program_(std::move(program)) {}

void ArgsParser::add(Option option) {
  // The parser owns -h and --help, so no declaration may take them. Without help text a required
  // option would be left out of usageLine().
  KL_ASSERT(!option.info.name.empty() && option.info.name != "help" && option.info.shortName != 'h');
  // findLong() and findShort() return the first match, so a duplicate name could never be reached;
  // the asserts abort instead.
  KL_ASSERT(!findLong(option.info.name));
  KL_ASSERT(option.info.shortName == 0 || !findShort(option.info.shortName));
  KL_ASSERT(!option.info.required || !option.info.help.empty());
  options_.push_back(std::move(option));
}

void ArgsParser::addOption(OptionInfo info, Repeat repeat,
                           std::function<ErrorOr<void>(const std::string& value)> accept) {
  // An empty valueName is what marks a flag in Option::takesValue(), so any option that takes a
  // value must name it.
  KL_ASSERT(!info.valueName.empty());
  add({std::move(info), repeat, std::move(accept)});
}

void ArgsParser::addFlag(bool& set, OptionInfo info) {
  // With an empty valueName, parse() refuses "--flag=x" and calls the callback with an empty
  // string, which is ignored here.
  KL_ASSERT(info.valueName.empty() && !info.required);
  // Like every callback here, the lambda holds a reference, so the caller's variable must outlive
  // parse().
  add({std::move(info), Repeat::Once, [&set](const std::string&) -> ErrorOr<void> {
         set = true;
         return {};
       }});
}

void ArgsParser::addOption(std::string& value, OptionInfo info) {
  addOption(std::move(info), Repeat::Once, [&value](const std::string& text) -> ErrorOr<void> {
    value = text;
    return {};
  });
}

void ArgsParser::addOption(std::optional<std::string>& value, OptionInfo info) {
  addOption(std::move(info), Repeat::Once, [&value](const std::string& text) -> ErrorOr<void> {
    value = text;
    return {};
  });
}

void ArgsParser::addRepeatedOption(std::vector<std::string>& values, OptionInfo info) {
  addOption(std::move(info), Repeat::Many, [&values](const std::string& text) -> ErrorOr<void> {
    values.push_back(text);
    return {};
  });
}

void ArgsParser::addPositional(std::string& value, std::string name, std::string help) {
  // Minimum and maximum of 1: exactly one word.
  positionals_.push_back(
      {std::move(name), std::move(help), 1, 1, [&value](const std::string& text) { value = text; }});
}

void ArgsParser::addPositional(std::optional<std::string>& value, std::string name, std::string help) {
  // Minimum 0 and maximum 1: the variable is only set when a word is there.
  positionals_.push_back(
      {std::move(name), std::move(help), 0, 1, [&value](const std::string& text) { value = text; }});
}

void ArgsParser::addPositionals(std::vector<std::string>& values, std::string name, std::string help,
                                size_t minimum, size_t maximum) {
  // A maximum of 0 would declare a positional that can never take a word.
  KL_ASSERT(minimum <= maximum && maximum > 0);
  positionals_.push_back({std::move(name), std::move(help), minimum, maximum,
                          [&values](const std::string& text) { values.push_back(text); }});
}

const ArgsParser::Option* ArgsParser::findLong(const std::string& name) const {
  for (const Option& option : options_)
    if (option.info.name == name) return &option;
  return nullptr;
}

const ArgsParser::Option* ArgsParser::findShort(char name) const {
  for (const Option& option : options_)
    if (option.info.shortName == name) return &option;
  return nullptr;
}

ErrorOr<ArgsParser::Outcome> ArgsParser::parse(const std::vector<std::string>& args) {
  // Counts are indexed like options_. The index is found by subtracting options_.data() from the
  // pointer that a lookup returns.
  std::vector<size_t> timesGiven(options_.size(), 0);
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    // An argument is positional after options end, when it is shorter than two characters ("-"
    // alone), when it has no leading dash, or when it is a negative number. With
    // stopsAtFirstPositional_, the first positional also ends option parsing.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-' || isNegativeNumber(argument)) {
      positional.push_back(argument);
      if (stopsAtFirstPositional_) optionsEnded = true;
      continue;
    }
    // The "--" itself is dropped. Once options have ended, a later "--" takes the branch above and
    // becomes positional.
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The option as typed, without an inline value: "--size" of "--size=64", or "-o".
    std::string typed = argument;
    std::optional<std::string> inlineValue;
    const Option* option = nullptr;
    // Split at the first '=': "--size=64" gives typed "--size" and value "64". "--size=" gives an
    // empty inline value that still counts as given.
    if (argument[1] == '-') {
      if (size_t equals = argument.find('='); equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        typed.resize(equals);
      }
      if (typed == "--help") return Outcome::HelpRequested;
      option = findLong(typed.substr(2));
    } else if (argument.size() == 2) {
      if (argument == "-h") return Outcome::HelpRequested;
      option = findShort(argument[1]);
    }
    if (!option) return problem(ArgsProblem::UnknownOption, "unknown option '" + argument + "'");

    std::string value;
    if (!option->takesValue()) {
      if (inlineValue)
        return problem(ArgsProblem::UnexpectedValue, "the option " + typed + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return problem(ArgsProblem::MissingValue, "the option " + typed + " needs a value");
    }
    // The use is counted before accept runs, so a second use of a Once option fails before its
    // callback can overwrite the first value.
    size_t& times = timesGiven[size_t(option - options_.data())];
    if (++times > 1 && option->repeat == Repeat::Once)
      return problem(ArgsProblem::RepeatedOption, "the option " + typed + " is given twice");
    // The refusal's own message is kept, but the code is always InvalidValue.
    if (ErrorOr<void> accepted = option->accept(value); !accepted)
      return problem(ArgsProblem::InvalidValue, accepted.error().message());
  }

  // Required options are checked only after every argument is read, so a help request earlier on
  // wins over a missing option.
  for (size_t index = 0; index < options_.size(); ++index)
    if (options_[index].info.required && timesGiven[index] == 0)
      return problem(ArgsProblem::MissingOption, usageForm(options_[index]) + " is required");
  // Positionals are assigned last, once every option has been accepted.
  KL_TRY_VOID(assignPositionals(positional));
  return Outcome::Parsed;
}

ErrorOr<void> ArgsParser::assignPositionals(const std::vector<std::string>& values) const {
  // Each declaration takes what it may while leaving every later one its minimum.
  std::vector<size_t> counts(positionals_.size(), 0);
  size_t left = values.size();
  // Example with A (1..1), B (0..unlimited), C (1..1) and four values. A: later minimum 1,
  // available 3, so A takes 1. B: later minimum 1, available 2, so B takes 2. C takes the last
  // one, leaving 0.
  for (size_t index = 0; index < positionals_.size(); ++index) {
    size_t laterMinimum = 0;
    for (size_t later = index + 1; later < positionals_.size(); ++later)
      laterMinimum += positionals_[later].minimum;
    const Positional& declared = positionals_[index];
    const size_t available = left > laterMinimum ? left - laterMinimum : 0;
    // Its own minimum comes first when there are too few for every declaration.
    counts[index] = std::max(std::min(declared.maximum, available), std::min(declared.minimum, left));
    // With A (1..1), C (1..1) and one value, A takes max(0, min(1,1)) = 1. C then gets 0, and the
    // error names C.
    if (counts[index] < declared.minimum) {
      if (declared.minimum == 1) return problem(ArgsProblem::MissingArgument, declared.name + " is required");
      return problem(ArgsProblem::MissingArgument,
                     "at least " + std::to_string(declared.minimum) + " " + declared.name + " are required");
    }
    left -= counts[index];
  }
  // Claims are made from the front, so values.size() - left is the first value that no declaration
  // took.
  if (left > 0)
    return problem(ArgsProblem::UnexpectedArgument,
                   "unexpected argument '" + values[values.size() - left] + "'");
  // Callbacks run only after every count has passed, so a missing or extra word leaves every
  // positional variable untouched.
  size_t next = 0;
  for (size_t index = 0; index < positionals_.size(); ++index)
    for (size_t n = 0; n < counts[index]; ++n) positionals_[index].accept(values[next++]);
  return {};
}

std::string ArgsParser::usageForm(const Option& option) {
  // The short alias is used when there is one: "-o FILE" rather than "--output FILE".
  std::string form =
      option.info.shortName ? std::string("-") + option.info.shortName : "--" + option.info.name;
  if (option.takesValue()) form += " " + option.info.valueName;
  return form;
}

std::string ArgsParser::usageForm(const Positional& positional) {
  std::string form = positional.name;
  if (positional.maximum > 1) form += "...";
  // A minimum of 0 adds brackets and a maximum above 1 adds "...", giving "[FILES...]".
  return positional.minimum == 0 ? "[" + form + "]" : form;
}

std::string ArgsParser::usageLine() const {
  std::vector<std::string> words;
  for (const Option& option : options_) {
    // Options without help are left out, as in helpText().
    if (option.info.help.empty()) continue;
    std::string form = option.info.required ? usageForm(option) : "[" + usageForm(option) + "]";
    if (option.repeat == Repeat::Many) form += "...";
    words.push_back(std::move(form));
  }
  // Positionals first, as commands are mostly typed, unless options must come before them.
  auto positionalsAt = stopsAtFirstPositional_ ? words.end() : words.begin();
  // With stopsAtFirstPositional_, options must come before the first positional, so the positional
  // words go last.
  std::vector<std::string> positionalWords;
  for (const Positional& positional : positionals_) positionalWords.push_back(usageForm(positional));
  words.insert(positionalsAt, positionalWords.begin(), positionalWords.end());
  std::string line = "usage: " + program_;
  const size_t indent = line.size() + 1;
  size_t lineStart = 0;
  for (const std::string& word : words) {
    // A word wraps when it would pass kLineWidth, but only if the line holds more than its prefix.
    // So a word wider than the limit still goes on, and every word starts at column indent.
    if (line.size() - lineStart + 1 + word.size() > kLineWidth && line.size() - lineStart > indent) {
      line += "\n";
      lineStart = line.size();
      line.append(indent - 1, ' ');
    }
    line += " " + word;
  }
  return line + "\n";
}

std::string ArgsParser::helpText() const {
  struct Entry {
    std::string form;
    std::string help;
  };
  std::vector<Entry> arguments;
  for (const Positional& positional : positionals_)
    if (!positional.help.empty()) arguments.push_back({positional.name, positional.help});
  std::vector<Entry> options;
  for (const Option& option : options_) {
    if (option.info.help.empty()) continue;
    // Four spaces stand in for "-x, " so that long names line up.
    std::string form = option.info.shortName ? std::string("-") + option.info.shortName + ", " : "    ";
    form += "--" + option.info.name;
    if (option.takesValue()) form += " " + option.info.valueName;
    options.push_back({std::move(form), option.info.help});
  }
  // The parser's own entry always closes the options list.
  options.push_back({"-h, --help", "show this help"});

  // Forms longer than kWidestForm are not counted. Example: forms of 17 and 30 characters give a
  // width of 17 and a helpColumn of 21, and the 30-character form puts its help on the next line.
  size_t width = 0;
  for (const auto* entries : {&arguments, &options})
    for (const Entry& entry : *entries)
      if (entry.form.size() <= kWidestForm) width = std::max(width, entry.form.size());
  const size_t helpColumn = 2 + width + 2;
  auto list = [&](const char* heading, const std::vector<Entry>& entries) {
    if (entries.empty()) return std::string();
    std::string text = std::string(heading) + ":\n";
    for (const Entry& entry : entries) {
      text += "  " + entry.form;
      if (entry.form.size() > width)
        text += "\n" + std::string(helpColumn, ' ');
      else
        text.append(width - entry.form.size() + 2, ' ');
      text += indentFollowingLines(entry.help, helpColumn) + "\n";
    }
    return text;
  };

  std::string text = usageLine();
  // A line end is added only when the text lacks one.
  if (!summary_.empty()) text += "\n" + summary_ + (summary_.back() == '\n' ? "" : "\n");
  text += "\n" + list("Arguments", arguments) + list("Options", options);
  if (!details_.empty()) text += "\n" + details_ + (details_.back() == '\n' ? "" : "\n");
  return text;
}

std::string ArgsParser::usageErrorLine(const std::string& problem) const {
  // The first word of program_ names the tool: "tool sub" gives "tool: PROBLEM (tool sub --help)".
  const std::string tool = program_.substr(0, program_.find(' '));
  return tool + ": " + problem + " (" + program_ + " --help)";
}

namespace args {

std::string refusal(const std::string& message, const std::string& text) {
  std::string out = message;
  // Only the first "{}" is replaced. A message without one is returned as it is.
  if (size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}

ValueParser<std::string> oneOf(std::vector<std::string> choices, std::string message) {
  return [choices = std::move(choices),
          message = std::move(message)](const std::string& text) -> ErrorOr<std::string> {
    // The match is exact, so case and surrounding spaces must agree.
    if (std::find(choices.begin(), choices.end(), text) == choices.end())
      return Error(ArgsProblem::InvalidValue, refusal(message, text));
    return text;
  };
}

ValueParser<std::string> nonEmpty(std::string message) {
  return [message = std::move(message)](const std::string& text) -> ErrorOr<std::string> {
    if (text.empty()) return Error(ArgsProblem::InvalidValue, refusal(message, text));
    return text;
  };
}

}  // namespace args

}  // namespace base
