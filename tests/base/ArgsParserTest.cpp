#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace {

using base::ArgsParser;
using base::ArgsProblem;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return "[" + out + "]";
}

// A command with one of each kind of declaration; describe() shows what parsing filled in.
struct Command {
  ArgsParser parser{"tool run"};
  std::string input;
  std::optional<std::string> extra;
  std::optional<std::string> output;
  std::optional<std::string> message;
  std::vector<std::string> ops;
  std::optional<int> size;
  float quality = 0.9f;
  bool verbose = false;
  std::optional<std::string> hidden;

  Command() {
    parser.addPositional(input, "IN", "the input");
    parser.addPositional(extra, "EXTRA", "one more");
    parser.addOption(
        output,
        {.name = "output", .shortName = 'o', .valueName = "OUT", .help = "the output", .required = true});
    parser.addOption(message, {.name = "message", .valueName = "TEXT", .help = "a message"});
    parser.addRepeatedOption(ops, {.name = "op", .valueName = "NAME", .help = "an operation"});
    parser.addOption(size, {.name = "size", .shortName = 's', .valueName = "N", .help = "a size"},
                     base::args::integerIn(16, 2048, "--size takes a number from 16 to 2048, not '{}'"));
    parser.addOption(quality, {.name = "quality", .valueName = "Q", .help = "a quality"},
                     base::args::numberIn(0.0f, 1.0f, "--quality takes a number from 0 to 1, not '{}'"));
    parser.addFlag(verbose, {.name = "verbose", .shortName = 'v', .help = "say more"});
    parser.addOption(hidden, {.name = "hidden", .valueName = "X"});
  }

  std::string describe() const {
    std::string out = "in=" + input;
    if (extra) out += " extra=" + *extra;
    if (output) out += " out=" + *output;
    if (message) out += " message=" + *message;
    if (!ops.empty()) out += " ops=" + joined(ops);
    if (size) out += " size=" + std::to_string(*size);
    if (quality != 0.9f) out += " quality=" + std::to_string(quality);
    if (verbose) out += " verbose";
    if (hidden) out += " hidden=" + *hidden;
    return out;
  }
};

// What a command line comes to: the values, "help", or "error CODE: MESSAGE".
std::string outcomeOf(const std::vector<std::string>& args) {
  Command command;
  auto outcome = command.parser.parse(args);
  if (!outcome) return "error " + std::to_string(outcome.error().code()) + ": " + outcome.error().message();
  if (*outcome == ArgsParser::Outcome::HelpRequested) return "help";
  return command.describe();
}

std::string error(ArgsProblem kind, const std::string& message) {
  return "error " + std::to_string(static_cast<int>(kind)) + ": " + message;
}

TEST(ArgsParser, CommandLinesAndWhatTheyComeTo) {
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
  } cases[] = {
      // Options before, between and after positionals, in every spelling.
      {{"a.png", "-o", "b.png"}, "in=a.png out=b.png"},
      {{"-o", "b.png", "a.png", "x"}, "in=a.png extra=x out=b.png"},
      {{"--output=b.png", "a.png"}, "in=a.png out=b.png"},
      {{"a.png", "--output", "b.png", "--size=64", "-s", "64", "-v"},
       error(ArgsProblem::RepeatedOption, "the option -s is given twice")},
      {{"a.png", "-o", "b.png", "--size=64", "-v", "--quality", "0.5"},
       "in=a.png out=b.png size=64 quality=0.500000 verbose"},
      // A repeatable option keeps every value in order; the others may be given once, however spelled.
      {{"a", "-o", "b", "--op", "x", "--op=y", "--op", "x"}, "in=a out=b ops=[x,y,x]"},
      {{"a", "-o", "b", "--output=c"},
       error(ArgsProblem::RepeatedOption, "the option --output is given twice")},
      {{"a", "-o", "b", "-v", "--verbose"},
       error(ArgsProblem::RepeatedOption, "the option --verbose is given twice")},
      // Values are taken as they are, even when they look like options or are empty.
      {{"a", "-o", "--verbose", "--message", "-x"}, "in=a out=--verbose message=-x"},
      {{"a", "-o", "b", "--message="}, "in=a out=b message="},
      {{"a", "-o", "b", "--message=x=y"}, "in=a out=b message=x=y"},
      {{"a", "-o", "b", "--hidden", "h"}, "in=a out=b hidden=h"},
      // What is positional: "-", negative numbers, anything after "--".
      {{"-", "-o", "b"}, "in=- out=b"},
      {{"-o", "b", "-5", "-.5"}, "in=-5 extra=-.5 out=b"},
      {{"-o", "b", "--", "--verbose", "-h"}, "in=--verbose extra=-h out=b"},
      {{"-o", "b", "a", "--", "--"}, "in=a extra=-- out=b"},
      // Help wherever it comes among the options, before anything goes wrong.
      {{"--help"}, "help"},
      {{"a", "-o", "b", "-h"}, "help"},
      {{"a", "--help=x"}, "help"},
      {{"--bogus", "--help"}, error(ArgsProblem::UnknownOption, "unknown option '--bogus'")},
      {{"-o", "-h"}, error(ArgsProblem::MissingArgument, "IN is required")},
      // Usage errors, each named the way it was typed.
      {{"a", "-o", "b", "--bogus"}, error(ArgsProblem::UnknownOption, "unknown option '--bogus'")},
      {{"a", "-o", "b", "--bogus=1"}, error(ArgsProblem::UnknownOption, "unknown option '--bogus=1'")},
      {{"a", "-o", "b", "-x"}, error(ArgsProblem::UnknownOption, "unknown option '-x'")},
      {{"a", "-o", "b", "-vs"}, error(ArgsProblem::UnknownOption, "unknown option '-vs'")},
      {{"a", "-o", "b", "--verb"}, error(ArgsProblem::UnknownOption, "unknown option '--verb'")},
      {{"a", "-o"}, error(ArgsProblem::MissingValue, "the option -o needs a value")},
      {{"a", "-o", "b", "--size"}, error(ArgsProblem::MissingValue, "the option --size needs a value")},
      {{"a", "-o", "b", "--verbose=yes"},
       error(ArgsProblem::UnexpectedValue, "the option --verbose takes no value")},
      {{"a"}, error(ArgsProblem::MissingOption, "-o OUT is required")},
      {{"-o", "b"}, error(ArgsProblem::MissingArgument, "IN is required")},
      {{"a", "x", "y", "-o", "b"}, error(ArgsProblem::UnexpectedArgument, "unexpected argument 'y'")},
      // A refused value gives the value parser's message.
      {{"a", "-o", "b", "--size", "15"},
       error(ArgsProblem::InvalidValue, "--size takes a number from 16 to 2048, not '15'")},
      {{"a", "-o", "b", "-s", "2049"},
       error(ArgsProblem::InvalidValue, "--size takes a number from 16 to 2048, not '2049'")},
      {{"a", "-o", "b", "--size=64px"},
       error(ArgsProblem::InvalidValue, "--size takes a number from 16 to 2048, not '64px'")},
      {{"a", "-o", "b", "--size="},
       error(ArgsProblem::InvalidValue, "--size takes a number from 16 to 2048, not ''")},
      {{"a", "-o", "b", "--quality", "nan"},
       error(ArgsProblem::InvalidValue, "--quality takes a number from 0 to 1, not 'nan'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    EXPECT_EQ(outcomeOf(c.args), c.outcome);
  }
}

TEST(ArgsParser, PositionalsLeaveLaterDeclarationsTheirMinimum) {
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
  } cases[] = {
      {{"a", "z"}, "first=a middle=[] last=z"},
      {{"a", "b", "c", "z"}, "first=a middle=[b,c] last=z"},
      {{"a", "b", "c", "d", "z"}, "first=a middle=[b,c,d] last=z"},
      {{"a", "b", "c", "d", "e", "z"}, error(ArgsProblem::UnexpectedArgument, "unexpected argument 'z'")},
      {{"a"}, error(ArgsProblem::MissingArgument, "LAST is required")},
      {{}, error(ArgsProblem::MissingArgument, "FIRST is required")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    ArgsParser parser("tool");
    std::string first, last;
    std::vector<std::string> middle;
    parser.addPositional(first, "FIRST", "");
    parser.addPositionals(middle, "MIDDLE", "", 0, 3);
    parser.addPositional(last, "LAST", "");
    auto outcome = parser.parse(c.args);
    EXPECT_EQ(outcome ? "first=" + first + " middle=" + joined(middle) + " last=" + last
                      : "error " + std::to_string(outcome.error().code()) + ": " + outcome.error().message(),
              c.outcome);
  }

  ArgsParser pairs("tool");
  std::vector<std::string> files;
  pairs.addPositionals(files, "FILE", "", 2);
  auto tooFew = pairs.parse({"one"});
  ASSERT_FALSE(tooFew);
  EXPECT_EQ(tooFew.error().message(), "at least 2 FILE are required");
}

TEST(ArgsParser, StoppingAtTheFirstPositionalLeavesTheRestToASubcommand) {
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
  } cases[] = {
      {{"edit", "-o", "x", "--help"}, "command=edit rest=[-o,x,--help]"},
      {{"--version", "edit", "--version"}, "version command=edit rest=[--version]"},
      {{"--", "--version"}, "command=--version rest=[]"},
      {{}, "rest=[]"},
      {{"--help", "edit"}, "help"},
      {{"--bogus", "edit"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    ArgsParser parser("tool");
    bool version = false;
    std::optional<std::string> command;
    std::vector<std::string> rest;
    parser.addFlag(version, {.name = "version", .help = "the version"});
    parser.addPositional(command, "COMMAND", "");
    parser.addPositionals(rest, "ARGS", "");
    parser.setStopsAtFirstPositional(true);
    auto outcome = parser.parse(c.args);
    std::string got;
    if (!outcome)
      got = outcome.error().message();
    else if (*outcome == ArgsParser::Outcome::HelpRequested)
      got = "help";
    else
      got = std::string(version ? "version " : "") + (command ? "command=" + *command + " " : "") +
            "rest=" + joined(rest);
    EXPECT_EQ(got, c.outcome);
    // Options can only come before the command, and the usage line says so.
    EXPECT_EQ(parser.usageLine(), "usage: tool [--version] [COMMAND] [ARGS...]\n");
  }
}

TEST(ArgsParser, ValueParsersTakeOnlyWhatTheySayAndKeepTheCallersMessage) {
  struct Case {
    const char* text;
    std::optional<std::string> value;  // nullopt: refused
  };
  auto check = [](const auto& parse, const std::vector<Case>& cases, const std::string& messageStart) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("'") + c.text + "'");
      auto result = parse(c.text);
      if (c.value) {
        ASSERT_TRUE(result) << result.error().message();
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*result)>, std::string>)
          EXPECT_EQ(*result, *c.value);
        else
          EXPECT_EQ(std::to_string(*result), *c.value);
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().template code<ArgsProblem>(), ArgsProblem::InvalidValue);
        EXPECT_EQ(result.error().message(), messageStart + c.text);
      }
    }
  };
  check(base::args::integerIn<int64_t>(-5, 70000, "a count, not '{}"),
        {{"0", "0"},
         {"-5", "-5"},
         {"70000", "70000"},
         {"-6", {}},
         {"70001", {}},
         {"+1", {}},
         {" 1", {}},
         {"1 ", {}},
         {"1.0", {}},
         {"0x10", {}},
         {"", {}},
         {"99999999999999999999", {}}},
        "a count, not '");
  check(base::args::numberIn(0.0, 1.0, "a rate, not '{}"),
        {{"0", "0.000000"},
         {"1", "1.000000"},
         {"0.25", "0.250000"},
         {"1e-1", "0.100000"},
         {".5", "0.500000"},
         {"1.0001", {}},
         {"-0.1", {}},
         {"nan", {}},
         {"inf", {}},
         {"0.5x", {}},
         {"", {}},
         {" 0.5", {}}},
        "a rate, not '");
  check(base::args::oneOf({"64", "480"}, "64 or 480, not '{}"),
        {{"64", "64"}, {"480", "480"}, {"128", {}}, {"064", {}}, {"", {}}}, "64 or 480, not '");
  check(base::args::nonEmpty("not empty: '{}"), {{"x", "x"}, {" ", " "}, {"", {}}}, "not empty: '");
}

TEST(ArgsParser, HelpIsWrittenFromTheDeclarations) {
  Command command;
  command.parser.setSummary("Runs the tool.");
  command.parser.setDetails("Operations:\n  a  the first\n  b  the second\n");
  command.parser.addOption(command.extra,
                           {.name = "a-rather-long-option-name", .valueName = "VALUE", .help = "one\ntwo"});
  // Every declared form, a hidden option left out, a long form with its help on the next line, help of
  // several lines kept in its column, and a usage line wrapped under the program's name.
  EXPECT_EQ(command.parser.helpText(),
            "usage: tool run IN [EXTRA] -o OUT [--message TEXT] [--op NAME]... [-s N] [--quality Q] [-v]\n"
            "                [--a-rather-long-option-name VALUE]\n"
            "\n"
            "Runs the tool.\n"
            "\n"
            "Arguments:\n"
            "  IN                  the input\n"
            "  EXTRA               one more\n"
            "Options:\n"
            "  -o, --output OUT    the output\n"
            "      --message TEXT  a message\n"
            "      --op NAME       an operation\n"
            "  -s, --size N        a size\n"
            "      --quality Q     a quality\n"
            "  -v, --verbose       say more\n"
            "      --a-rather-long-option-name VALUE\n"
            "                      one\n"
            "                      two\n"
            "  -h, --help          show this help\n"
            "\n"
            "Operations:\n"
            "  a  the first\n"
            "  b  the second\n");
}

TEST(ArgsParser, UsageErrorsNameTheToolAndWhereToLookForHelp) {
  EXPECT_EQ(ArgsParser("klmobile get").usageErrorLine("ASSET_ID is required"),
            "klmobile: ASSET_ID is required (klmobile get --help)");
  EXPECT_EQ(ArgsParser("klmobile-devserver").usageErrorLine("the option --port needs a value"),
            "klmobile-devserver: the option --port needs a value (klmobile-devserver --help)");
}

}  // namespace
