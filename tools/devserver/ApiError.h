#pragma once

// Every failure the service reports: an HTTP status plus the code and description of the error
// envelope. The codes are the service's own; clients act on a few of them by number (799, 1017, 1018),
// so a code never changes meaning once it is in use.

#include <string>

namespace devserver {

struct ApiError {
  int httpStatus = 400;
  std::string code;
  std::string description;

  // Requests the service cannot route or read.
  static ApiError unknownCall(const std::string& path);                            // 100, HTTP 404
  static ApiError methodNotAllowed(const std::string& method);                     // 101, HTTP 405
  static ApiError badForm(const std::string& why);                                 // 102, HTTP 400
  static ApiError missingField(const std::string& field);                          // 103, HTTP 400
  static ApiError invalidField(const std::string& field, const std::string& why);  // 104, HTTP 400
  static ApiError requestTooLarge();                                               // 105, HTTP 413
  static ApiError badRequest();     // 106, HTTP 400 (unreadable HTTP)
  static ApiError unknownClient();  // 107, HTTP 403 (X-Client-Id)
  // Tickets.
  static ApiError ticketMissing();   // 110, HTTP 401
  static ApiError ticketInvalid();   // 111, HTTP 401
  static ApiError ticketExpired();   // 112, HTTP 401
  static ApiError notYourAccount();  // 113, HTTP 403
  // Accounts.
  static ApiError accountNotFound();                              // 120, HTTP 404
  static ApiError emailTaken();                                   // 797, HTTP 409
  static ApiError personalDomainInvalid(const std::string& why);  // 798, HTTP 400
  static ApiError personalDomainTaken();                          // 799, HTTP 409
  static ApiError wrongCredentials();                             // 1001, HTTP 401
  static ApiError unknownDeveloper();                             // 1011, HTTP 403 (X-Dev-Id)
  static ApiError badSignature();                                 // 1010, HTTP 403 (X-Api-Sig)
  static ApiError accountNotVerified();                           // 1017, HTTP 403
  static ApiError accountNotRegistered();                         // 1018, HTTP 403
  // Administration and the rest.
  static ApiError adminRefused();             // 130, HTTP 403
  static ApiError verificationLinkInvalid();  // 121, HTTP 404
  static ApiError internal();                 // 500, HTTP 500
  static ApiError injectedFault();            // 500, HTTP 500 (--error-rate)
  // Albums, photos and renditions.
  static ApiError albumNotFound();                      // 140, HTTP 404
  static ApiError assetNotFound();                      // 141, HTTP 404
  static ApiError notAPicture(const std::string& why);  // 142, HTTP 415
  static ApiError rangeNotSatisfiable();                // 143, HTTP 416
  static ApiError uploadKeyReused();                    // 144, HTTP 409 (Idempotency-Key)
};

}  // namespace devserver
