/*
 * Builds each ApiError the service reports: an HTTP status, a fixed string code and an English
 * description. The factories that take parameters splice the caller's text into the description
 * and end it with a period.
 */
#include "tools/devserver/ApiError.h"

namespace devserver {

ApiError ApiError::unknownCall(const std::string& path) {
  // The path is echoed as given, so "/x" yields "There is no call at /x."
  return {404, "100", "There is no call at " + path + "."};
}
ApiError ApiError::methodNotAllowed(const std::string& method) {
  return {405, "101", "This call does not accept the method " + method + "."};
}
ApiError ApiError::badForm(const std::string& why) {
  // The period is appended here, so why should not end with one: badForm("no boundary") gives "The
  // form could not be read: no boundary."
  return {400, "102", "The form could not be read: " + why + "."};
}
ApiError ApiError::missingField(const std::string& field) {
  // The field name is wrapped in double quotes inside the description.
  return {400, "103", "The form field \"" + field + "\" is missing."};
}
ApiError ApiError::invalidField(const std::string& field, const std::string& why) {
  // Like badForm, why is spliced in before the final period.
  return {400, "104", "The form field \"" + field + "\" is not valid: " + why + "."};
}
ApiError ApiError::requestTooLarge() { return {413, "105", "The request is too large."}; }
ApiError ApiError::badRequest() { return {400, "106", "The request could not be read."}; }
ApiError ApiError::unknownClient() {
  return {403, "107", "The client application is not known to this service."};
}
// All three ticket errors share status 401 and differ only by code, so a client can tell a missing
// ticket (110) from an invalid one (111) or an expired one (112).
ApiError ApiError::ticketMissing() { return {401, "110", "This call needs a sign-in ticket."}; }
ApiError ApiError::ticketInvalid() { return {401, "111", "The sign-in ticket is not valid."}; }
ApiError ApiError::ticketExpired() { return {401, "112", "The sign-in ticket has expired."}; }
// Status 403 rather than 401: the ticket itself was accepted, but the account it names is a
// different one.
ApiError ApiError::notYourAccount() {
  return {403, "113", "The sign-in ticket does not give access to this account."};
}
ApiError ApiError::accountNotFound() { return {404, "120", "There is no such account."}; }
ApiError ApiError::emailTaken() {
  // Status 409 marks a conflict with data that already exists, as it does for personalDomainTaken
  // and uploadKeyReused.
  return {409, "797", "An account with this e-mail address exists already."};
}
ApiError ApiError::personalDomainInvalid(const std::string& why) {
  // Status 400 with the reason spliced in, while a name that is valid but taken gets 409 (799).
  return {400, "798", "The personal URL name is not valid: " + why + "."};
}
ApiError ApiError::personalDomainTaken() { return {409, "799", "The personal URL name is not available."}; }
ApiError ApiError::wrongCredentials() {
  return {401, "1001", "The e-mail address or the password is wrong."};
}
ApiError ApiError::badSignature() { return {403, "1010", "The request signature is not valid."}; }
ApiError ApiError::unknownDeveloper() {
  return {403, "1011", "The developer id is not known to this service."};
}
ApiError ApiError::accountNotVerified() {
  return {403, "1017", "The account's e-mail address has not been confirmed yet."};
}
ApiError ApiError::accountNotRegistered() {
  return {403, "1018", "The account is not registered for this service."};
}
ApiError ApiError::adminRefused() { return {403, "130", "The administration token is missing or wrong."}; }
ApiError ApiError::verificationLinkInvalid() {
  return {404, "121", "The confirmation link is not valid or has been used already."};
}
// internal and injectedFault share status 500 and code "500", so only the description tells them
// apart.
ApiError ApiError::internal() { return {500, "500", "The service failed to answer this call."}; }
ApiError ApiError::injectedFault() {
  return {500, "500", "The service failed on purpose (an injected fault)."};
}
ApiError ApiError::albumNotFound() { return {404, "140", "There is no such album in this account."}; }
ApiError ApiError::assetNotFound() { return {404, "141", "There is no such photo in this account."}; }
ApiError ApiError::notAPicture(const std::string& why) {
  // Status 415 with the reason spliced in; only JPEG and PNG are named as accepted.
  return {415, "142", "The file is not a JPEG or PNG picture: " + why + "."};
}
ApiError ApiError::rangeNotSatisfiable() {
  // Status 416 is the HTTP status for a byte range that lies outside the file.
  return {416, "143", "The requested byte range is outside the file."};
}
ApiError ApiError::uploadKeyReused() {
  // Status 409: the key is already recorded for an upload whose bytes differ from this one.
  return {409, "144", "The idempotency key names an earlier upload of another file."};
}

}  // namespace devserver
