// Accounts: fetch, profile, signed creation, e-mail confirmation, update and terms acceptance.

#include <dirent.h>

#include "tests/devserver/DevServerFixture.h"

namespace dst {
namespace {

std::vector<std::string> outboxFiles(const std::string& dataDir) {
  std::vector<std::string> files;
  if (DIR* dir = ::opendir((dataDir + "/outbox").c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(dataDir + "/outbox/" + entry->d_name);
    ::closedir(dir);
  }
  return files;
}

// The seven fields in the order the client sends them; capitals and a non-ASCII letter show that the
// signature lowers values while the account keeps them as sent.
Fields newAccountFields() {
  return {{"first_name", "\xC3\x96laf"},  // "Ölaf"
          {"last_name", "McTest"},
          {"email", "Olaf.McTest@Example.com"},
          {"email_ok", "false"},
          {"password", "Secret12"},
          {"personal_domain", "OlafPhotos"},
          {"origin", "Gliffo-Mobile,1.0.0.210"}};
}

class AccountTest : public DevServerTest {
 protected:
  Response createAccount(const Fields& fields, SignatureVariant variant = SignatureVariant::correct) {
    return client().postForm(
        url("/v1.0/accounts/create.xml"), fields,
        {{"X-Dev-Id", kDeveloperID}, {"X-Api-Sig", pythonSignature(fields, dataDir(), variant)}});
  }
  Response setTermsVersion(const std::string& version, const std::string& token) {
    return client().postForm(url("/admin/terms_version.xml"), {{"version", version}},
                             {{"X-Admin-Token", token}});
  }
  std::string adminToken() {
    std::string token = readFile(dataDir() + "/admin-token");
    while (!token.empty() && token.back() == '\n') token.pop_back();
    return token;
  }
};

TEST_F(AccountTest, FetchAndProfileAnswerTheAccountRecords) {
  start();
  Ticket demo = signInOK("demo@example.com");
  Ticket nodomain = signInOK("nodomain@example.com");

  Response account = client().get(url("/v1.0/accounts/" + demo.accountID + ".xml"), demo.headers());
  expectOK(account);
  EXPECT_EQ(xmlValue(account.body, "results/account#id"), demo.accountID);
  EXPECT_EQ(xmlValue(account.body, "results/account/personal_domain"), "demo");
  EXPECT_EQ(xmlValue(account.body, "results/account/first_name"), "Demo");
  EXPECT_EQ(xmlValue(account.body, "results/account/email"), "demo@example.com");
  EXPECT_EQ(xmlValue(account.body, "results/account/tos_version"), "1");

  Response without = client().get(url("/v1.0/accounts/" + nodomain.accountID + ".xml"), nodomain.headers());
  expectOK(without);
  EXPECT_EQ(xmlValue(without.body, "results/account/personal_domain"), std::nullopt);
  EXPECT_EQ(xmlValue(without.body, "results/account/first_name"), "Nodomain");

  // Any signed-in account may read a profile.
  Response profile =
      client().get(url("/v1.0/accounts/" + demo.accountID + "/profiles/quilcraft.xml"), nodomain.headers());
  expectOK(profile);
  EXPECT_EQ(xmlValue(profile.body, "results/account/personal_domain"), "demo");
  EXPECT_EQ(xmlValue(profile.body, "results/account/location"), "Lisbon");
  EXPECT_FALSE(xmlValue(profile.body, "results/account/tagline").value_or("").empty());
  EXPECT_EQ(xmlValue(profile.body, "results/account/email"), std::nullopt);  // public: no address

  Response bare =
      client().get(url("/v1.0/accounts/" + nodomain.accountID + "/profiles/quilcraft.xml"), demo.headers());
  expectOK(bare);
  EXPECT_EQ(xmlValue(bare.body, "results/account/tagline"), std::nullopt);
  EXPECT_EQ(xmlValue(bare.body, "results/account/personal_domain"), std::nullopt);

  expectError(client().get(url("/v1.0/accounts/999999/profiles/quilcraft.xml"), demo.headers()), 404, "120");
  expectError(client().get(url("/v1.0/accounts/" + demo.accountID + "/profiles/other.xml"), demo.headers()),
              404, "100");
}

TEST_F(AccountTest, SignedCreationThenConfirmationThenSignIn) {
  start();
  Response created = createAccount(newAccountFields());
  expectOK(created);
  EXPECT_EQ(xmlValue(created.body, "results/account/first_name"), "\xC3\x96laf");
  EXPECT_EQ(xmlValue(created.body, "results/account/personal_domain"), "OlafPhotos");
  EXPECT_EQ(xmlValue(created.body, "results/account/email_ok"), "false");
  EXPECT_EQ(xmlValue(created.body, "results/account/tos_version"), "1");  // agreed when signing up

  // Not confirmed yet.
  expectError(signIn("Olaf.McTest@Example.com", "Secret12"), 403, "1017");

  std::vector<std::string> mail = outboxFiles(dataDir());
  ASSERT_EQ(mail.size(), 1u);
  std::string message = readFile(mail[0]);
  EXPECT_NE(message.find("to: Olaf.McTest@Example.com\n"), std::string::npos) << message;
  size_t linkAt =
      message.find("link: https://127.0.0.1:" + std::to_string(server_->port()) + "/verify_email?token=");
  ASSERT_NE(linkAt, std::string::npos) << message;
  std::string link = message.substr(linkAt + 6, message.find('\n', linkAt) - linkAt - 6);

  Response confirmed = client().get(link, {}, /*withClientID=*/false);
  EXPECT_EQ(confirmed.status, 200);
  EXPECT_EQ(confirmed.contentType.rfind("text/html", 0), 0u);
  expectError(client().get(link, {}, false), 404, "121");  // used once
  expectError(client().get(url("/verify_email?token=0000"), {}, false), 404, "121");

  Ticket olaf = signInOK("olaf.mctest@example.com", "Secret12");
  Response account = client().get(url("/v1.0/accounts/" + olaf.accountID + ".xml"), olaf.headers());
  expectOK(account);
  EXPECT_EQ(xmlValue(account.body, "results/account/last_name"), "McTest");
}

TEST_F(AccountTest, CreationRefusals) {
  start();
  auto with = [](const std::string& name, const std::string& value) {
    Fields fields = newAccountFields();
    for (auto& field : fields)
      if (field.first == name) field.second = value;
    return fields;
  };
  auto without = [](const std::string& name) {
    Fields fields = newAccountFields();
    std::erase_if(fields, [&](const auto& field) { return field.first == name; });
    return fields;
  };
  const Fields valid = newAccountFields();
  const std::string createURL = url("/v1.0/accounts/create.xml");
  const std::string goodSignature = pythonSignature(valid, dataDir());

  struct Case {
    const char* what;
    Response response;
    long httpStatus;
    const char* code;
  };
  Case cases[] = {
      {"no developer id", client().postForm(createURL, valid, {{"X-Api-Sig", goodSignature}}), 403, "1011"},
      {"wrong developer id",
       client().postForm(createURL, valid,
                         {{"X-Dev-Id", std::string(32, '0')}, {"X-Api-Sig", goodSignature}}),
       403, "1011"},
      {"no signature", client().postForm(createURL, valid, {{"X-Dev-Id", kDeveloperID}}), 403, "1010"},
      {"field changed after signing",
       client().postForm(createURL, with("last_name", "McOther"),
                         {{"X-Dev-Id", kDeveloperID}, {"X-Api-Sig", goodSignature}}),
       403, "1010"},
      {"values not lowered", createAccount(valid, SignatureVariant::valuesNotLowered), 403, "1010"},
      {"personal URL taken", createAccount(with("personal_domain", "DEMO")), 409, "799"},
      {"e-mail taken", createAccount(with("email", "Demo@Example.com")), 409, "797"},
      {"personal URL with a hyphen", createAccount(with("personal_domain", "my-photos")), 400, "798"},
      {"personal URL too short", createAccount(with("personal_domain", "ab")), 400, "798"},
      {"email_ok neither true nor false", createAccount(with("email_ok", "yes")), 400, "104"},
      {"not an e-mail address", createAccount(with("email", "olaf")), 400, "104"},
      {"password too short", createAccount(with("password", "abc")), 400, "104"},
      {"empty first name", createAccount(with("first_name", "  ")), 400, "104"},
      {"no origin", createAccount(without("origin")), 400, "103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectError(c.response, c.httpStatus, c.code);
  }
  // None of them made an account, and the outbox stayed empty.
  expectError(signIn("Olaf.McTest@Example.com", "Secret12"), 401, "1001");
  expectError(signIn("olaf", "Secret12"), 401, "1001");
  EXPECT_TRUE(outboxFiles(dataDir()).empty());
  // The valid form is accepted once, then its personal URL and address are taken.
  expectOK(createAccount(valid));
  expectError(createAccount(with("email", "someone.else@example.com")), 409, "799");
}

TEST_F(AccountTest, TypedTextIsKeptAndLookedUpTrimmed) {
  start();
  // The sign-up form checks its fields trimmed but sends them as typed.
  Fields fields = newAccountFields();
  for (auto& [name, value] : fields)
    if (name == "first_name" || name == "last_name" || name == "email" || name == "personal_domain")
      value = " " + value + "\n";
  Response created = createAccount(fields);
  expectOK(created);
  EXPECT_EQ(xmlValue(created.body, "results/account/email"), "Olaf.McTest@Example.com");
  EXPECT_EQ(xmlValue(created.body, "results/account/personal_domain"), "OlafPhotos");
  EXPECT_EQ(xmlValue(created.body, "results/account/last_name"), "McTest");
  // Found with or without the spaces (not confirmed yet, rather than unknown).
  expectError(signIn("olaf.mctest@example.com", "Secret12"), 403, "1017");
  expectError(signIn(" Olaf.McTest@Example.com ", "Secret12"), 403, "1017");
  expectError(createAccount(newAccountFields()), 409, "797");
}

TEST_F(AccountTest, AcceptingNewTermsUpdatesTheAccount) {
  start();
  expectError(setTermsVersion("3", ""), 403, "130");
  expectError(setTermsVersion("3", std::string(64, 'f')), 403, "130");
  expectOK(setTermsVersion("3", adminToken()));
  Response terms = client().get(url("/misc/terms_version.xml"));
  EXPECT_EQ(terms.status, 200);
  EXPECT_EQ(xmlValue(terms.body, "tos/version"), "3");

  Ticket demo = signInOK("demo@example.com");
  const std::string accountURL = url("/v1.0/accounts/" + demo.accountID + ".xml");
  const std::string updateURL = url("/v1.0/accounts/" + demo.accountID + "/update.xml");
  EXPECT_EQ(xmlValue(client().get(accountURL, demo.headers()).body, "results/account/tos_version"), "1");

  struct Case {
    const char* what;
    Fields fields;
    long httpStatus;
    const char* code;
  };
  const Case refusals[] = {
      {"wrong password",
       {{"email", "demo@example.com"}, {"password", "wrong"}, {"tos_version", "3"}},
       401,
       "1001"},
      {"terms version not yet published",
       {{"email", "demo@example.com"}, {"password", "demo1234"}, {"tos_version", "4"}},
       400,
       "104"},
      {"terms version not a number",
       {{"email", "demo@example.com"}, {"password", "demo1234"}, {"tos_version", "3a"}},
       400,
       "104"},
      {"address of another account", {{"email", "other@example.com"}, {"password", "demo1234"}}, 409, "797"},
      {"new address without password", {{"email", "new@example.com"}}, 400, "103"},
      {"nothing to update", {}, 400, "102"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    expectError(client().postForm(updateURL, c.fields, demo.headers()), c.httpStatus, c.code);
  }
  EXPECT_EQ(xmlValue(client().get(accountURL, demo.headers()).body, "results/account/tos_version"), "1");

  // What a client sends when the user accepts the terms: its address, its password, the new version.
  Response updated = client().postForm(
      updateURL, {{"email", "DEMO@example.com"}, {"password", "demo1234"}, {"tos_version", "3"}},
      demo.headers());
  expectOK(updated);
  EXPECT_EQ(xmlValue(updated.body, "results/account/tos_version"), "3");
  Response fetched = client().get(accountURL, demo.headers());
  EXPECT_EQ(xmlValue(fetched.body, "results/account/tos_version"), "3");
  EXPECT_EQ(xmlValue(fetched.body, "results/account/email"), "demo@example.com");  // same address, unchanged

  // A new address with the password.
  expectOK(client().postForm(updateURL, {{"email", "demo2@example.com"}, {"password", "demo1234"}},
                             demo.headers()));
  expectError(signIn("demo@example.com", "demo1234"), 401, "1001");
  signInOK("demo2@example.com");
}

}  // namespace
}  // namespace dst
