// Accounts.
//   POST /v1.0/accounts/create.xml      signed (X-Dev-Id, X-Api-Sig); the seven fields first_name, last_name,
//                                       email, email_ok, password, personal_domain, origin. The account
//                                       starts unconfirmed (sign-in answers 1017) and accepts the current
//                                       terms; a confirmation message with a link goes to DIR/outbox.
//   GET  /v1.0/accounts/ID.xml          ticket of that account; results/account.
//   POST /v1.0/accounts/ID/update.xml   ticket of that account; optional fields email, password, tos_version.
//                                       password must be the current one when given, and is needed to change
//                                       the e-mail address; tos_version from 0 to the current terms version.
//   GET  /v1.0/accounts/ID/profiles/quilcraft.xml  any valid ticket; the public profile.
//   GET  /verify_email?token=T          the confirmation link (a web page, no client id needed).
// Names, e-mail addresses and personal URL names are kept without the white space around them.

#include <httplib.h>

#include "tools/devserver/AccountSignature.h"
#include "tools/devserver/Authentication.h"
#include "tools/devserver/Crypto.h"
#include "tools/devserver/Form.h"
#include "tools/devserver/Protocol.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

// Writes one account element and closes it again, so the caller's writer is left at the nesting it
// had before. The href is the base URL followed by "/v1.0/accounts/", the public id and ".xml".
// personal_domain is left out when the account has none, email_ok is the literal "true" or
// "false", and tos_version is written in decimal.
void writeAccount(XmlWriter& xml, const Account& account, const std::string& baseURL) {
  xml.open("account",
           {{"id", account.publicID()}, {"href", baseURL + "/v1.0/accounts/" + account.publicID() + ".xml"}});
  xml.leaf("account_id", account.publicID());
  xml.leaf("email", account.email);
  xml.leaf("first_name", account.firstName);
  xml.leaf("last_name", account.lastName);
  if (account.personalDomain) xml.leaf("personal_domain", *account.personalDomain);
  xml.leaf("email_ok", account.emailOK ? "true" : "false");
  xml.leaf("tos_version", std::to_string(account.tosVersion));
  xml.close();
}

// Used by create, get and update alike, so all three answer the same account element.
Reply accountReply(const Account& account, const std::string& baseURL) {
  return Reply::ok([&](XmlWriter& xml) { writeAccount(xml, account, baseURL); });
}

// The checks run in a fixed order: developer id, form parsing, signature, the required fields,
// then each field's content. An unsigned request is therefore refused as badSignature even when
// its fields are missing too.
Reply createAccount(Service& service, const ApiRequest& request) {
  if (!crypto::constantTimeEquals(request.http.get_header_value(protocol::kDeveloperIDHeader),
                                  protocol::kDeveloperID))
    return Reply::error(ApiError::unknownDeveloper());
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());

  // The signature covers every part that is not a file, as name and data pairs in the order the
  // form holds them.
  signature::Fields signedFields;
  for (const FormPart& part : form.value().parts())
    if (!part.fileName) signedFields.emplace_back(part.name, part.data);
  if (!crypto::constantTimeEquals(request.http.get_header_value(protocol::kSignatureHeader),
                                  signature::expectedSignature(signedFields)))
    return Reply::error(ApiError::badSignature());

  NewAccount account;
  std::string emailOK;
  // Pairs each required form name with the member it fills. The loop returns the error of the
  // first missing field in the order first_name, last_name, email, email_ok, password, origin.
  struct Required {
    const char* name;
    std::string* target;
  };
  for (Required field : {Required{"first_name", &account.firstName}, Required{"last_name", &account.lastName},
                         Required{"email", &account.email}, Required{"email_ok", &emailOK},
                         Required{"password", &account.password}, Required{"origin", &account.origin}}) {
    Result<std::string> value = form.value().requiredField(field.name);
    if (!value.ok()) return Reply::error(value.error());
    *field.target = value.value();
  }
  // personal_domain is read on its own because it ends up in an optional member, but it is
  // required all the same.
  Result<std::string> personalDomain = form.value().requiredField("personal_domain");
  if (!personalDomain.ok()) return Reply::error(personalDomain.error());
  // Trimming comes before validation, so the checks judge the value that will be stored. Password
  // and origin are kept exactly as sent.
  account.firstName = validation::trimmed(account.firstName);
  account.lastName = validation::trimmed(account.lastName);
  account.email = validation::trimmed(account.email);
  personalDomain.value() = validation::trimmed(personalDomain.value());

  // When several fields are wrong, only the first failing check in this order is reported.
  if (auto problem = validation::nameProblem(account.firstName))
    return Reply::error(ApiError::invalidField("first_name", *problem));
  if (auto problem = validation::nameProblem(account.lastName))
    return Reply::error(ApiError::invalidField("last_name", *problem));
  if (auto problem = validation::emailProblem(account.email))
    return Reply::error(ApiError::invalidField("email", *problem));
  if (auto problem = validation::passwordProblem(account.password))
    return Reply::error(ApiError::invalidField("password", *problem));
  std::optional<bool> wantsEmail = validation::parseBoolean(emailOK);
  if (!wantsEmail) return Reply::error(ApiError::invalidField("email_ok", "it must be true or false"));
  // origin may be at most 200 by textProblem's measure. An empty origin is also refused; value_or
  // supplies "it is empty" when textProblem found nothing.
  if (auto problem = validation::textProblem(account.origin, 200); problem || account.origin.empty())
    return Reply::error(ApiError::invalidField("origin", problem.value_or("it is empty")));
  if (auto problem = validation::personalDomainProblem(personalDomain.value()))
    return Reply::error(ApiError::personalDomainInvalid(*problem));

  account.personalDomain = personalDomain.value();
  account.emailOK = *wantsEmail;
  // An unverified account cannot sign in until the link is followed; the terms it accepts are the
  // current version at creation time.
  account.verified = false;
  account.registered = true;
  account.tosVersion = service.settings.termsVersion();
  // create stores this token with the account, the same token goes into the link, and verifyEmail
  // later finds the account by it.
  std::string token = crypto::randomHex(24);
  Result<Account> created = service.accounts.create(account, token);
  // The store's error is passed on unchanged, and in that case no message is written.
  if (!created.ok()) return Reply::error(created.error());

  // The link is built from the base URL the request reached, so it points back at the same host.
  const std::string baseURL = service.publicBaseURL(request.http);
  const std::string link = baseURL + "/verify_email?token=" + token;
  // Uses the values as created (trimmed names and address); the body uses CRLF line endings.
  service.outbox.write(
      "verify",
      {{"template", "account_verification"},
       {"to", created.value().email},
       {"subject", "Confirm your e-mail address"},
       {"link", link}},
      "Hello " + created.value().firstName + ",\r\n\r\nplease confirm your e-mail address: " + link + "\r\n");
  return accountReply(created.value(), baseURL);
}

Reply getAccount(Service& service, const ApiRequest& request) {
  // requireTicketFor refuses unless the ticket belongs to the account named by the path id.
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  return accountReply(account.value(), service.publicBaseURL(request.http));
}

Reply updateAccount(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());
  // The e-mail address is trimmed as at creation; the password is compared exactly as sent.
  std::optional<std::string> email = form.value().field("email");
  if (email) email = validation::trimmed(*email);
  std::optional<std::string> password = form.value().field("password");
  std::optional<std::string> tosText = form.value().field("tos_version");
  // A field that is present counts even when empty; only a form naming none of the three is
  // refused here.
  if (!email && !password && !tosText) return Reply::error(ApiError::badForm("it names nothing to update"));

  // A password that is given must match even when only tos_version changes; a wrong one refuses
  // the whole update.
  if (password && !service.accounts.passwordMatches(account.value().id, *password))
    return Reply::error(ApiError::wrongCredentials());
  std::optional<std::string> newEmail;
  // The comparison ignores letter case, so an address that differs only in case is not a change.
  // No password is needed then, and newEmail stays empty.
  if (email && signature::lowercase(*email) != signature::lowercase(account.value().email)) {
    if (!password) return Reply::error(ApiError::missingField("password"));
    if (auto problem = validation::emailProblem(*email))
      return Reply::error(ApiError::invalidField("email", *problem));
    newEmail = email;
  }
  std::optional<int64_t> tosVersion;
  if (tosText) {
    // Accepts 0 up to the current terms version; parseNonNegative refuses negative or non-numeric
    // text.
    tosVersion = validation::parseNonNegative(*tosText);
    if (!tosVersion) return Reply::error(ApiError::invalidField("tos_version", "it must be a number"));
    if (*tosVersion > service.settings.termsVersion())
      return Reply::error(ApiError::invalidField("tos_version", "there is no such terms version yet"));
  }
  // Parts left empty (nullopt) are not changed by update.
  Result<Account> updated = service.accounts.update(account.value().id, newEmail, tosVersion);
  if (!updated.ok()) return Reply::error(updated.error());
  return accountReply(updated.value(), service.publicBaseURL(request.http));
}

Reply getProfile(Service& service, const ApiRequest& request) {
  // Any signed-in account may read any profile; the ticket is not tied to the path id.
  Result<Account> signedIn = requireTicket(service, request.http);
  if (!signedIn.ok()) return Reply::error(signedIn.error());
  std::optional<int64_t> id = parseAccountID(request.captures[0]);
  // An id that does not parse is answered like an unknown account.
  std::optional<Account> account = id ? service.accounts.findByID(*id) : std::nullopt;
  if (!account) return Reply::error(ApiError::accountNotFound());
  // The profile omits email, email_ok and tos_version; portrait, location and tagline appear only
  // when non-empty.
  return Reply::ok([&](XmlWriter& xml) {
    xml.open("account", {{"id", account->publicID()}});
    xml.leaf("account_id", account->publicID());
    if (account->personalDomain) xml.leaf("personal_domain", *account->personalDomain);
    xml.leaf("first_name", account->firstName);
    xml.leaf("last_name", account->lastName);
    if (!account->portraitAssetID.empty()) xml.leaf("portrait_id", account->portraitAssetID);
    if (!account->location.empty()) xml.leaf("location", account->location);
    if (!account->tagline.empty()) xml.leaf("tagline", account->tagline);
    xml.close();
  });
}

Reply verifyEmail(Service& service, const ApiRequest& request) {
  std::string token = request.http.get_param_value("token");
  // An empty token is refused without a lookup.
  std::optional<Account> account = token.empty() ? std::nullopt : service.accounts.verifyWithToken(token);
  if (!account) return Reply::error(ApiError::verificationLinkInvalid());
  // The reply is built by hand as an HTML page rather than through XmlWriter; the address is
  // escaped because it lands inside markup.
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body =
      "<!DOCTYPE html>\n<html><head><title>E-mail address confirmed</title></head><body><p>Thank you. " +
      XmlWriter::escape(account->email) + " is confirmed; you can sign in now.</p></body></html>\n";
  return reply;
}

}  // namespace

void addAccountRoutes(Router& router, Service& service) {
  // Wraps a plain handler function into a request callback that holds service by reference, so
  // service must outlive the router.
  auto bind = [&service](Reply (*handler)(Service&, const ApiRequest&)) {
    return [&service, handler](const ApiRequest& request) { return handler(service, request); };
  };
  router.add("POST", R"(/v1\.0/accounts/create\.xml)", Caller::clientApplication, bind(createAccount));
  // The negative lookahead keeps GET create.xml from being taken as an account id.
  router.add("GET", R"(/v1\.0/accounts/(?!create\.xml$)([^/]+)\.xml)", Caller::clientApplication,
             bind(getAccount));
  router.add("POST", R"(/v1\.0/accounts/([^/]+)/update\.xml)", Caller::clientApplication,
             bind(updateAccount));
  router.add("GET", R"(/v1\.0/accounts/([^/]+)/profiles/quilcraft\.xml)", Caller::clientApplication,
             bind(getProfile));
  // Caller::anyone because the confirmation link is opened in a browser, not by a client
  // application.
  router.add("GET", R"(/verify_email)", Caller::anyone, bind(verifyEmail));
}

}  // namespace devserver
