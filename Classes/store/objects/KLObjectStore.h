#pragma once

// The stores through which screens get pictures (KLImageStore), pages of an album's photos
// (KLAlbumStore) and an account's albums and photo count (KLAccountStore). A store answers at once
// from its caches when it can, starts or joins a service call when it must, and later calls back
// every requester that waits for that answer. Requests for the same key are joined: one call, many
// callbacks, and the same target and action never twice.
//
// Requesters are held without being owned: whoever asked a store calls cancelRequestForTarget() on it
// before going away; the calls go on and still fill the caches. A store may be destroyed with calls in
// flight: their answers are then dropped. Main thread only.

#include <memory>

#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"

class KLObjectStore {
 public:
  KLObjectStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser)
      : session_(std::move(session)), xmlParser_(std::move(xmlParser)) {}
  virtual ~KLObjectStore() = default;
  KLObjectStore(const KLObjectStore&) = delete;
  KLObjectStore& operator=(const KLObjectStore&) = delete;

  // Removes every callback of target from every request.
  virtual void cancelRequestForTarget(const void* target) = 0;

  const std::shared_ptr<KLMivlakSession>& session() const { return session_; }
  const std::shared_ptr<KLXmlParser>& xmlParser() const { return xmlParser_; }

 protected:
  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
};
