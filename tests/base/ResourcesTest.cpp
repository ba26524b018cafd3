/*
 * Covers the .strings parser: its entries, comments and escapes, and the line of its first error.
 * Also covers the resource lookup that finds files by name and type under the directory named by
 * KLMOBILE_RESOURCES, and the localized lookup built on it. The last test loads the table
 * installed with the code through the same lookup.
 */
#include <gtest/gtest.h>

#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Resources.h"
#include "Platform/base/StringsFile.h"
#include "tests/support/TestSupport.h"

using base::parseStringsFile;

TEST(StringsFile, ReadsEntriesCommentsAndEscapes) {
  auto table = parseStringsFile(
      "\xEF\xBB\xBF/* A comment\n over lines */\n"
      "\"Plain\" = \"Text\";\n"
      "// line comment\n"
      "\"Quote\"=\"say \\\"hi\\\"\\n\\tnow\" ;\n"
      "\"Unicode\" = \"caf\\u00E9 \\U2026 \\uD83D\\uDE00\";\n"
      "\"Self\";\n"
      "\"Empty\" = \"\";\n");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("Plain"), "Text");
  EXPECT_EQ(table->at("Quote"), "say \"hi\"\n\tnow");
  EXPECT_EQ(table->at("Unicode"), "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80");
  // An entry with no value maps its key to itself.
  EXPECT_EQ(table->at("Self"), "Self");
  EXPECT_EQ(table->at("Empty"), "");
}

TEST(StringsFile, ReportsTheLineOfTheFirstError) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", 3},  // missing semicolon
      {"\"a\" = \"b\";\n\n\"c\" = \"unterminated", 3},
      {"/* never closed", 1},
      {"\"a\" \"b\";", 1},
      {"\"a\" = b;", 1},
      {"\"a\" = \"\\u12\";", 1},
  };
  for (const auto& c : cases) {
    base::StringsParseError error;
    EXPECT_FALSE(parseStringsFile(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(Resources, FindsByNameAndTypeAndListsByType) {
  klt::TempDir dir;
  ASSERT_TRUE(
      base::files::writeAtomically(dir.file("Localized.strings"), std::string("\"Hello\" = \"Bonjour\";")));
  ASSERT_TRUE(base::files::writeAtomically(dir.file("Presets/b.preset"), std::string("<preset/>")));
  ASSERT_TRUE(base::files::writeAtomically(dir.file("Presets/a.preset"), std::string("<preset/>")));
  ASSERT_TRUE(base::files::writeAtomically(dir.file("Frames/a.frame"), std::string("<frame/>")));
  // ScopedEnv points the resource directory at dir until the end of the test.
  klt::ScopedEnv env("KLMOBILE_RESOURCES", dir.path().c_str());

  EXPECT_EQ(base::resources::directory(), dir.path());
  EXPECT_EQ(base::resources::pathFor("Localized", "strings"), dir.file("Localized.strings"));
  // The lookup also searches subdirectories: b.preset is found under Presets.
  EXPECT_EQ(base::resources::pathFor("b", "preset"), dir.file("Presets/b.preset"));
  EXPECT_FALSE(base::resources::pathFor("missing", "preset"));
  // The paths come back sorted, a before b, though b was written first, and the .frame file is
  // left out.
  EXPECT_EQ(base::resources::pathsForType("preset"),
            (std::vector<std::string>{dir.file("Presets/a.preset"), dir.file("Presets/b.preset")}));

  // The localized table is reloaded to pick up the new directory. A key missing from it comes back
  // as the key itself.
  base::reloadLocalizedStrings();
  EXPECT_EQ(base::localized("Hello"), "Bonjour");
  EXPECT_EQ(base::localized("NoSuchKey"), "NoSuchKey");
  base::reloadLocalizedStrings();
}

TEST(Resources, TheShippedStringTableParses) {
  auto path = base::resources::pathFor("Localized", "strings");
  ASSERT_TRUE(path);
  auto bytes = base::files::read(*path);
  ASSERT_TRUE(bytes);
  base::StringsParseError error;
  EXPECT_TRUE(
      parseStringsFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error))
      << *path << ":" << error.line << ": " << error.message;
}
