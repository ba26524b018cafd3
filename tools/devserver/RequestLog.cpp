/*
 * Writes one line per request to a file opened for appending and to standard error. Every field
 * that comes from the request passes through printable, and secret query values are masked. write
 * builds the whole line before taking the mutex and holds it only for the output, so lines from
 * concurrent handlers do not interleave.
 */
#include "tools/devserver/RequestLog.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace devserver {

namespace {

bool isSecretName(std::string_view name) {
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // Names are matched by substring, so "apikey" and "passcode" are masked, and so is any name that
  // merely contains "sig" or "key", such as "design".
  for (const char* word : {"pass", "ticket", "token", "sig", "nonce", "secret", "key"})
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

// Control characters would let a request forge log lines.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Example: a newline (0x0A) becomes "%0A". Bytes from 0x80 upward pass through unchanged, so
    // UTF-8 text stays readable.
    if (c < 0x20 || c == 0x7f) {
      static const char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

RequestLog::RequestLog(const std::string& path) {
  // "a" appends to the end of the file; "e" is the glibc flag that sets close-on-exec.
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) throw std::runtime_error("cannot open the request log " + path);
}

RequestLog::~RequestLog() {
  if (file_) std::fclose(file_);
}

std::string RequestLog::redactTarget(std::string_view target) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return printable(target);
  // The "?" is kept. Example: "/x?ticket=ab&n=1" is logged as "/x?ticket=********&n=1".
  std::string out = printable(target.substr(0, question + 1));
  std::string_view query = target.substr(question + 1);
  bool first = true;
  while (true) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    if (!first) out += '&';
    first = false;
    // A pair without "=" is logged as it stands, even when its name looks secret, because it has
    // no value to mask.
    if (equals != std::string_view::npos && isSecretName(name))
      out += printable(name) + "=********";
    else
      out += printable(pair);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

void RequestLog::write(std::string_view remoteAddress, std::string_view method, std::string_view target,
                       int status, std::string_view apiErrorCode, std::chrono::milliseconds duration) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + " " + printable(remoteAddress) + " " + printable(method) + " " +
                     redactTarget(target) + " " + std::to_string(status);
  if (!apiErrorCode.empty()) line += " code=" + printable(apiErrorCode);
  line += " " + std::to_string(duration.count()) + "ms\n";
  std::lock_guard<std::mutex> guard(mutex_);
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
  std::fputs(line.c_str(), stderr);
}

}  // namespace devserver
