#include "apps/klmobile/StoredTicket.h"

#include <array>
#include <sstream>

#include "Classes/service/KLMivlakSession.h"

namespace klmobile {

namespace {

// The ticket's own item: a service name of its own, so it never meets a password item.
constexpr const char* kAccount = "session";
std::string serviceName() { return KLMivlakSession::KLMivlakSessionService() + " ticket"; }

base::KeyStoreQuery query() {
  return {base::KeyClass::GenericPassword, kAccount, serviceName(), std::nullopt};
}

constexpr const char* kFormat = "klmobile-ticket-1";

}  // namespace

int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<StoredTicket> storedTicketFor(const std::string& username, const std::string& server,
                                            int64_t now, base::KeyStore& keyStore) {
  base::Data data;
  if (keyStore.find(query(), &data) != base::keystore::kSuccess) return std::nullopt;
  std::istringstream lines(std::string(data.begin(), data.end()));
  std::array<std::string, 7> fields;
  for (std::string& field : fields)
    if (!std::getline(lines, field)) return std::nullopt;
  if (fields[0] != kFormat) return std::nullopt;
  StoredTicket stored{fields[1], fields[2], fields[3], fields[4], fields[5], 0};
  try {
    size_t used = 0;
    stored.issuedAt = std::stoll(fields[6], &used);
    if (used != fields[6].size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (stored.username != username || stored.server != server) return std::nullopt;
  if (stored.accountID.empty() || stored.ticket.empty() || stored.nonce.empty()) return std::nullopt;
  const int64_t age = now - stored.issuedAt;
  if (age < 0 || age >= std::chrono::duration_cast<std::chrono::seconds>(kStoredTicketMaximumAge).count())
    return std::nullopt;
  return stored;
}

void storeTicket(const StoredTicket& ticket, base::KeyStore& keyStore) {
  for (const std::string* field :
       {&ticket.username, &ticket.server, &ticket.accountID, &ticket.ticket, &ticket.nonce})
    if (field->find_first_of("\r\n") != std::string::npos) return;
  const std::string text = std::string(kFormat) + "\n" + ticket.username + "\n" + ticket.server + "\n" +
                           ticket.accountID + "\n" + ticket.ticket + "\n" + ticket.nonce + "\n" +
                           std::to_string(ticket.issuedAt) + "\n";
  const base::Data data(text.begin(), text.end());
  base::KeyStoreQuery where = query();
  if (keyStore.update(where, data) == base::keystore::kSuccess) return;
  base::KeyStoreItem item{base::KeyClass::GenericPassword, kAccount, serviceName(), serviceName(), data};
  if (keyStore.add(item) == base::keystore::kDuplicateItem) {
    keyStore.remove(where);
    keyStore.add(item);
  }
}

void dropStoredTicket(base::KeyStore& keyStore) { keyStore.remove(query()); }

}  // namespace klmobile
