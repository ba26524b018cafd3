#pragma once

// A call of the service. A subclass builds its request (createRequest) and reads the answer into
// its result fields (processResponse); this base runs the exchange, turns the answer into a
// KLMivlakResponse, reports failures to the session and delivers the outcome to its target.
//
// Whoever creates a transaction (always with std::make_shared) sets target, action and context and
// hands it to schedule() (the session's queue) or execute() (at once). From then on the transaction
// keeps itself alive until it has delivered its outcome: on the main thread, exactly once, by
// calling the action with itself; the caller then reads success(), error(), apiError(),
// apiErrorDescription() and the subclass's results. cancel() ends it without a callback, and so
// does an outcome reached after clearTarget().

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLMivlakRequest.h"
#include "Classes/service/KLMivlakResponse.h"
#include "Classes/service/KLXmlParser.h"
#include "Platform/base/TargetAction.h"

class KLMivlakSession;
class KLMivlakTransaction;

// Failures made by the session (a queued call failed or dropped) carry this domain and code 1.
inline constexpr const char* KLMivlakErrorDomain = "mivlak";
// Transport failures carry this domain and libcurl's result code.
inline constexpr const char* KLMivlakNetworkErrorDomain = "network";

struct KLMivlakError {
  std::string domain;
  int code = 0;
  std::string description;  // one sentence for people
  std::optional<net::TransportErrorKind> transportKind;

  static KLMivlakError sessionFailure();
  static KLMivlakError fromTransport(const net::TransportError& error);
};

class KLMivlakTransactionProgressDelegate {
 public:
  virtual ~KLMivlakTransactionProgressDelegate() = default;
  // Bytes of the answer received so far and the announced total (-1 when unknown).
  virtual void mivlakTransactionDidReceiveBytes(KLMivlakTransaction& transaction, int64_t received,
                                                int64_t of) = 0;
  // Bytes of the request sent so far and their total (an upload's progress).
  virtual void mivlakTransactionDidSendBytes(KLMivlakTransaction& transaction, int64_t sent, int64_t of) {}
};

class KLMivlakTransaction : public std::enable_shared_from_this<KLMivlakTransaction>,
                            public KLMivlakRequestDelegate {
 public:
  using Action = base::TargetAction<KLMivlakTransaction&>;

  KLMivlakTransaction(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser);
  ~KLMivlakTransaction() override;
  KLMivlakTransaction(const KLMivlakTransaction&) = delete;
  KLMivlakTransaction& operator=(const KLMivlakTransaction&) = delete;

  // Subclass hooks. createRequest builds the request (nullptr: the call cannot be made, and fails);
  // processResponse runs for every answer, OK or not, before the target hears of it.
  virtual std::unique_ptr<KLMivlakRequest> createRequest();
  virtual void processResponse(const KLMivlakResponse& response);
  // Whether an error envelope is shown to the user through the session's delegate.
  virtual bool shouldReportAPIError() const { return true; }

  // Queues the call in its session.
  void schedule();
  // Starts the call now, bypassing the queue.
  void execute();
  // Ends the call without a callback: out of the queue, or its exchange and parse stopped.
  void cancel();
  // Ends the call with the session's failure (domain "mivlak", code 1).
  void fail();

  // The target is identified by its address, used to cancel; the action receives the transaction.
  void setTarget(const void* target, std::string actionName,
                 std::function<void(KLMivlakTransaction&)> action);
  void setAction(Action action) { action_ = std::move(action); }
  const void* target() const { return action_.target(); }
  const Action& action() const { return action_; }
  void clearTarget() { action_ = Action(); }

  const std::any& context() const { return context_; }
  void setContext(std::any context) { context_ = std::move(context); }
  uint32_t generation() const { return generation_; }
  void setGeneration(uint32_t generation) { generation_ = generation; }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // 2: urgent, queued at the head.
  int32_t priority() const { return priority_; }
  void setPriority(int32_t priority) { priority_ = priority; }
  // Not counted against the serial limit, and queued at the head.
  bool runsInParallel() const { return runsInParallel_; }
  void setRunsInParallel(bool runsInParallel) { runsInParallel_ = runsInParallel; }
  KLMivlakTransactionProgressDelegate* progressDelegate() const { return progressDelegate_; }
  void setProgressDelegate(KLMivlakTransactionProgressDelegate* delegate) { progressDelegate_ = delegate; }

  const std::shared_ptr<KLMivlakSession>& session() const { return session_; }
  const std::shared_ptr<KLXmlParser>& xmlParser() const { return xmlParser_; }
  KLMivlakRequest* request() const { return request_.get(); }
  const std::shared_ptr<KLMivlakResponse>& response() const { return response_; }
  const std::optional<KLMivlakError>& error() const { return error_; }

  // Started by the session's queue; the session sets it.
  bool isScheduled() const { return scheduled_; }
  void setScheduled(bool scheduled) { scheduled_ = scheduled; }
  bool isDone() const { return done_; }
  bool hasExecuted() const { return request_ != nullptr; }
  std::optional<std::string> apiError() const;
  std::optional<std::string> apiErrorDescription() const;
  // No error, an answer, and the answer is OK. A call that expects a particular kind of answer
  // (a picture) narrows it.
  virtual bool success() const;

  // The request's events.
  void mivlakRequestDidReceiveResponse(KLMivlakRequest& request, int64_t didReceiveTotalByteCount) override;
  void mivlakRequestDidReceiveData(KLMivlakRequest& request, int64_t didReceiveByteCount,
                                   int64_t ofTotalByteCount) override;
  void mivlakRequestDidSendData(KLMivlakRequest& request, int64_t sentByteCount,
                                int64_t ofTotalByteCount) override;
  void mivlakRequestDidSucceed(KLMivlakRequest& request, const base::Data& didSucceedWithData,
                               const std::string& mimeType, const std::optional<std::string>& lastModified,
                               int32_t statusCode) override;
  void mivlakRequestDidFail(KLMivlakRequest& request, const net::TransportError& didFailWithError) override;

  // The parser's delivery of an XML answer's tree.
  void onParseFinished(KLXmlParser::Tree tree);
  // Common completion of every answer.
  void receivedResponse(std::shared_ptr<KLMivlakResponse> response);

 private:
  void callTarget();
  void stopWork();

  std::shared_ptr<KLMivlakSession> session_;
  std::unique_ptr<KLMivlakRequest> request_;
  std::shared_ptr<KLMivlakResponse> response_;
  std::optional<KLMivlakError> error_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  bool scheduled_ = false;
  bool runsInParallel_ = false;
  Action action_;
  std::any context_;
  uint32_t generation_ = 0;
  bool done_ = false;
  double timeoutInterval_ = 60.0;
  int32_t priority_ = 1;
  KLMivlakTransactionProgressDelegate* progressDelegate_ = nullptr;
  // Holds the transaction alive from execute() until its outcome has been delivered.
  std::shared_ptr<KLMivlakTransaction> self_;
};
