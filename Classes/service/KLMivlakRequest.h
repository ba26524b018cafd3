#pragma once

// One HTTP exchange with the service: its URL, the headers every request carries (User-Agent,
// X-Client-Id and, when signed in, the ticket), form posts as multipart bodies, and the outcome
// reported to a delegate (a transaction). See KLMivlakTransaction.h for who drives it.
//
// While the logNetwork setting is on, execute() writes "url: ..." and "postData: ..." to the
// network log with the values of password fields masked.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Classes/service/KLMivlakTransport.h"
#include "Platform/base/Value.h"

class KLMivlakRequest;
class KLMivlakSession;
class KLSettings;

inline constexpr const char* KLMivlakApplicationVersion = "1.0.0.210";
inline constexpr const char* KLMivlakSessionClientID = "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9";
inline constexpr const char* KLMivlakPostBoundary = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt";
inline constexpr const char* KLMivlakDeveloperID = "9b1f6e07d2a54c83b6e0f4a19c27d85e";
inline constexpr const char* KLMivlakCreateAccountSharedSecret = "e5a07c3b91d84f26a8c1037bd4f69e52";
// An answer larger than this fails as a transport error instead of filling memory.
inline constexpr int64_t KLMivlakMaximumResponseBytes = int64_t{64} << 20;

// Receives a request's events on the main thread. The progress operations are optional.
class KLMivlakRequestDelegate {
 public:
  virtual ~KLMivlakRequestDelegate() = default;
  // The response head arrived; -1 when the server did not announce a length.
  virtual void mivlakRequestDidReceiveResponse(KLMivlakRequest& request, int64_t didReceiveTotalByteCount) {}
  // A chunk of the body arrived.
  virtual void mivlakRequestDidReceiveData(KLMivlakRequest& request, int64_t didReceiveByteCount,
                                           int64_t ofTotalByteCount) {}
  // Bytes of the request body sent so far, of total (a few times a second at most).
  virtual void mivlakRequestDidSendData(KLMivlakRequest& request, int64_t sentByteCount,
                                        int64_t ofTotalByteCount) {}
  // The exchange completed, whatever the HTTP status.
  virtual void mivlakRequestDidSucceed(KLMivlakRequest& request, const base::Data& didSucceedWithData,
                                       const std::string& mimeType,
                                       const std::optional<std::string>& lastModified,
                                       int32_t statusCode) = 0;
  // The exchange failed at the transport level (no connection, time-out, broken connection,
  // untrusted certificate, an answer over KLMivlakMaximumResponseBytes).
  virtual void mivlakRequestDidFail(KLMivlakRequest& request,
                                    const net::TransportError& didFailWithError) = 0;
};

class KLMivlakRequest : private KLMivlakTransportEvents {
 public:
  // The request for a full URL; ticket headers are sent when both ticket and nonce are given.
  KLMivlakRequest(std::string fullURLString, std::optional<std::string> andTicket,
                  std::optional<std::string> andNonce);
  // "v1.0/OBJECT/METHOD.FORMAT" after the session's base URL.
  static std::unique_ptr<KLMivlakRequest> withObjectName(const std::string& objectName,
                                                         const std::string& andMethodName,
                                                         const KLMivlakSession& andSession,
                                                         const std::string& andFormat);
  // "v1.0/PATH" after the base URL.
  static std::unique_ptr<KLMivlakRequest> withPartialURL(const std::string& partialURL,
                                                         const KLMivlakSession& andSession);
  // A path that already begins with "v1.0/", after the base URL.
  static std::unique_ptr<KLMivlakRequest> withVersionedURL(const std::string& versionedURL,
                                                           const KLMivlakSession& andSession);
  // Any path after the base URL.
  static std::unique_ptr<KLMivlakRequest> withURLString(const std::string& urlString,
                                                        const KLMivlakSession& andSession);
  // Cancels a running exchange.
  ~KLMivlakRequest() override;
  KLMivlakRequest(const KLMivlakRequest&) = delete;
  KLMivlakRequest& operator=(const KLMivlakRequest&) = delete;

  // Adds a header value; a second value for the same header joins the first after ", ".
  void setParameter(const std::string& value, const std::string& forKey);
  // Sets a header, replacing any value it had.
  void replaceParameter(const std::string& value, const std::string& forKey);

  // Makes the request a multipart form post with an empty body.
  void makeIntoPOST();
  // True once a field was appended whose name or value holds the boundary: sending the form would
  // let the value end its part early and add fields of its own, so such a request is never sent.
  bool hasUnsafeFormField() const { return hasUnsafeFormField_; }
  void appendPOSTField(const std::string& name, const std::string& withContents);
  void appendPOSTFile(const std::string& name, const base::Data& withContents, const std::string& fileName);
  // Writes the closing boundary of a post once; returns the body.
  const std::string& closeBody();

  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);

  // Starts the exchange; returns at once. A request runs once.
  void execute();
  // Stops a running exchange; the delegate hears nothing more. Does nothing otherwise.
  void cancel();
  bool isRunning() const { return connection_ != nullptr; }

  int64_t totalByteCount() const { return totalByteCount_; }
  void setTotalByteCount(int64_t count) { totalByteCount_ = count; }
  int64_t receivedByteCount() const { return receivedByteCount_; }
  KLMivlakRequestDelegate* delegate() const { return delegate_; }
  void setDelegate(KLMivlakRequestDelegate* delegate) { delegate_ = delegate; }

  // What goes on the wire (the body is complete once closeBody() has run).
  const net::HttpRequest& urlRequest() const { return urlRequest_; }

  // Where the exchange runs (the network by default) and whose logNetwork setting applies (the
  // process's settings by default; the session's for requests made with one).
  void setTransport(KLMivlakTransport& transport) { transport_ = &transport; }
  void setSettings(const KLSettings& settings) { settings_ = &settings; }

  // Requests whose exchange is running, in the whole process. The indicator handler is told when
  // the count leaves and reaches 0.
  static void incrementRequestActiveCount();
  static void decrementRequestActiveCount();
  static int32_t requestActiveCount();
  static void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler);

 private:
  static std::unique_ptr<KLMivlakRequest> withPath(const std::string& path, const KLMivlakSession& session);
  void appendLine(std::string_view line);
  std::string loggedBody() const;

  void transportReceivedResponse(const net::HttpResponseHead& head) override;
  void transportReceivedData(std::string_view bytes) override;
  void transportSentBytes(int64_t sent, int64_t total) override;
  void transportFinished() override;
  void transportFailed(const net::TransportError& error) override;

  net::HttpRequest urlRequest_;
  std::string postBoundary_;
  std::string postBody_;
  bool isPost_ = false;
  bool hasUnsafeFormField_ = false;
  bool bodyClosed_ = false;
  // Where password values lie in the body, for the log.
  std::vector<std::pair<size_t, size_t>> secretRanges_;
  base::Data responseData_;
  std::string responseDataMimeType_;
  int32_t responseStatusCode_ = 0;
  std::optional<std::string> responseLastModified_;
  int64_t totalByteCount_ = -1;
  int64_t receivedByteCount_ = 0;
  std::unique_ptr<KLMivlakConnection> connection_;
  KLMivlakRequestDelegate* delegate_ = nullptr;
  KLMivlakTransport* transport_;
  const KLSettings* settings_;
};
