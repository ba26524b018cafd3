// The bundle of trusted certificates: the system's and the extra file's, together.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/net/TrustStore.h"
#include "tests/net/TestPki.h"
#include "tests/support/TestSupport.h"

namespace nett {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t countCertificates(const std::string& pem) {
  size_t count = 0;
  for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++count;
  return count;
}

TEST(TrustStoreTest, TheExtraBundleIsAddedToTheSystemCertificates) {
  const std::string systemPath = net::systemCertificateBundlePath();
  if (systemPath.empty()) GTEST_SKIP() << "this machine has no system certificate bundle";
  const std::string system = readAll(systemPath);
  ASSERT_GT(countCertificates(system), 10u);

  klt::TempDir dir;
  TestCertificateAuthority authority("Extra CA");
  writeTextFile(dir.file("extra.pem"), authority.certificatePem());
  std::shared_ptr<const std::string> bundle = net::trustedCertificateBundle(dir.file("extra.pem"));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->find(system), 0u);
  EXPECT_NE(bundle->find(authority.certificatePem()), std::string::npos);
  EXPECT_EQ(countCertificates(*bundle), countCertificates(system) + 1);

  // A changed file is read again.
  TestCertificateAuthority second("Second CA");
  writeTextFile(dir.file("extra.pem"), authority.certificatePem() + second.certificatePem());
  bundle = net::trustedCertificateBundle(dir.file("extra.pem"));
  ASSERT_TRUE(bundle);
  EXPECT_NE(bundle->find(second.certificatePem()), std::string::npos);
  EXPECT_EQ(countCertificates(*bundle), countCertificates(system) + 2);
}

TEST(TrustStoreTest, WithoutUsableExtraCertificatesTheSystemStoreAloneApplies) {
  klt::TempDir dir;
  writeTextFile(dir.file("garbage.pem"), "not a certificate\n");
  writeTextFile(dir.file("empty.pem"), "");
  for (const std::string& path :
       {std::string(), dir.file("missing.pem"), dir.file("garbage.pem"), dir.file("empty.pem"), dir.path()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(net::trustedCertificateBundle(path), nullptr);
  }
}

}  // namespace
}  // namespace nett
