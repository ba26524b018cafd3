// Recipients of a share message: how typed text splits into addresses and which addresses pass.

#include <gtest/gtest.h>

#include "Classes/screens/browse/KLShareRecipients.h"

namespace {

TEST(ShareRecipients, TextSplitsAtBlanksAndCommasWithoutEmptyPieces) {
  using List = std::vector<std::string>;
  EXPECT_EQ(KLShareRecipientsFromText("a@bc.de, ,f@gh.ij"), (List{"a@bc.de", "f@gh.ij"}));
  EXPECT_EQ(KLShareRecipientsFromText(" ana@example.com  rui@example.org,"),
            (List{"ana@example.com", "rui@example.org"}));
  EXPECT_EQ(KLShareRecipientsFromText("a@b.cd\tx@y.zz"), (List{"a@b.cd\tx@y.zz"}))
      << "only blanks and commas split";
  EXPECT_TRUE(KLShareRecipientsFromText("  , ,").empty());
  EXPECT_TRUE(KLShareRecipientsFromText("").empty());
}

TEST(ShareRecipients, AddressesFollowThePlainEmailRule) {
  const std::pair<const char*, bool> cases[] = {
      {"a@bc.de", true},
      {"ana.lee+photos@mail.example.com", true},
      {"a@bc.d", false},    // last label of one letter
      {"a@b.c.d", false},   // three labels, the last of one letter, though longer than three
      {"a@bcde", false},    // no dot in the domain
      {"@bc.de", false},    // empty local part
      {"a@.bc.de", false},  // domain starting with a dot
      {"a@bc..de", false},  // an empty label inside
      {"a@b@c.de", false},  // two "@"
      {"a@b.de", true},     // a domain of exactly four characters
      {"a@.de", false},     // a domain of three characters
      {"a@b.de\t", false},  // white space other than a blank
      {"a\n@bc.de", false},
      {"ana.example.com", false},  // no "@"
      {"a@bc.de.", false},         // an empty last label
      // Lengths in characters, not UTF-8 bytes.
      {"a@bb.\u00e9", false},
      {"a@bb.\u00e9\u00e9", true},
      {"a@\u00e9.\u00e9", false},
      {"a@\u00e9\u00e9.de", true},
      {"a@\u6771.\u4eac", false},
      {"a@\u6771\u4eac.\u65e5\u672c", true},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(KLShareRecipientIsValid(address), valid) << address;
  EXPECT_EQ(KLShareInvalidRecipients({"a@bc.de", "rui", "b@c.d"}),
            (std::vector<std::string>{"rui", "b@c.d"}));
}

}  // namespace
