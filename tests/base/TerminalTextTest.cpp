#include <gtest/gtest.h>

#include <string>

#include "Platform/base/TerminalText.h"

namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

TEST(TerminalText, ControlCharactersBecomeSpacesAndTheRestIsKept) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "Harbour at dawn", "Harbour at dawn"},
      {"letters beyond ASCII",
       "Ol\xC3\xA1 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7",
       "Ol\xC3\xA1 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7"},
      {"C0 and DEL", "a\nb\tc\x1b[31md\x7f", "a b c [31md "},
      {"C1: first, NEL, CSI, last",
       "a\xC2\x80"
       "b\xC2\x85"
       "c\xC2\x9B"
       "31m\xC2\x9F",
       "a b c 31m "},
      {"no-break space after C1 is kept",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"bidi embeddings and overrides U+202A-U+202E",
       "\xE2\x80\xAA"
       "1\xE2\x80\xAB"
       "2\xE2\x80\xAC"
       "3\xE2\x80\xAD"
       "4\xE2\x80\xAE"
       "5",
       " 1 2 3 4 5"},
      {"bidi isolates U+2066-U+2069",
       "\xE2\x81\xA6"
       "a\xE2\x81\xA7"
       "b\xE2\x81\xA8"
       "c\xE2\x81\xA9",
       " a b c "},
      {"neighbours of the bidi ranges are kept", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"an override hiding an extension", "invoice\xE2\x80\xAEgpj.exe", "invoice gpj.exe"},
      {"a lone C1 byte",
       "a\x9B"
       "31m",
       std::string("a") + kFFFD + "31m"},
      {"an overlong NUL",
       "a\xC0\x80"
       "b",
       std::string("a") + kFFFD + kFFFD + "b"},
      {"a cut-off sequence at the end", "a\xE2\x80", std::string("a") + kFFFD + kFFFD},
      {"a surrogate", "\xED\xA0\x80", std::string(kFFFD) + kFFFD + kFFFD},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::string(kFFFD) + kFFFD + kFFFD + kFFFD},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::terminalText(c.in), c.out);
  }
}

}  // namespace
