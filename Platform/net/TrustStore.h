#pragma once

// The certificates every TLS exchange trusts: the system's bundle plus the certificates of an extra
// PEM file (in the program, the file named by $KLMOBILE_CA_BUNDLE).

#include <memory>
#include <string>

namespace net {

// The system's PEM bundle: libcurl's built-in default when that file exists, else the first of
// the usual distribution paths that does. Empty when there is none.
std::string systemCertificateBundlePath();

// The system bundle's text followed by the extra file's. Null when extraPath is empty, unreadable or
// holds no PEM certificate: the system store alone then applies. Any thread; the result is kept
// while the extra file's size and modification time stay the same.
std::shared_ptr<const std::string> trustedCertificateBundle(const std::string& extraPath);

}  // namespace net
