#include "Classes/screens/browse/KLShareRecipients.h"

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Characters, not bytes: a UTF-8 sequence counts once (every byte but its continuation bytes).
size_t characterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::vector<std::string> KLShareRecipientsFromText(std::string_view text) {
  std::vector<std::string> recipients;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(" ,", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) recipients.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return recipients;
}

bool KLShareRecipientIsValid(std::string_view address) {
  for (char c : address)
    if (isWhiteSpace(c)) return false;
  std::vector<std::string_view> parts = split(address, '@');
  if (parts.size() != 2 || parts[0].empty()) return false;
  std::string_view domain = parts[1];
  if (characterCount(domain) <= 3) return false;
  std::vector<std::string_view> labels = split(domain, '.');
  if (labels.size() < 2) return false;
  for (size_t i = 0; i + 1 < labels.size(); ++i)
    if (labels[i].empty()) return false;
  return characterCount(labels.back()) > 1;
}

std::vector<std::string> KLShareInvalidRecipients(const std::vector<std::string>& recipients) {
  std::vector<std::string> invalid;
  for (const std::string& recipient : recipients)
    if (!KLShareRecipientIsValid(recipient)) invalid.push_back(recipient);
  return invalid;
}
