/*
 * Fetches one page of an account's albums. The page to ask for is kept in askedPage_ apart from
 * the page number the answer reports, and hasMorePages() compares the two.
 * createNextPageTransaction() builds the next call from the page that was asked for.
 */
#include "Classes/service/KLMivlakGetAlbumsTransaction.h"

#include <limits>

#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"

KLMivlakGetAlbumsTransaction::KLMivlakGetAlbumsTransaction(std::string accountID,
                                                           std::shared_ptr<KLMivlakSession> andSession,
                                                           std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), accountID_(std::move(accountID)) {}

std::shared_ptr<KLMivlakGetAlbumsTransaction> KLMivlakGetAlbumsTransaction::createNextPageTransaction()
    const {
  auto next = std::make_shared<KLMivlakGetAlbumsTransaction>(accountID_, session(), xmlParser());
  // The next page is counted from askedPage_, not from the answer's page number. At the int32
  // maximum it repeats that page instead of overflowing.
  next->setPageNumber(askedPage_ < std::numeric_limits<int32_t>::max() ? askedPage_ + 1 : askedPage_);
  return next;
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAlbumsTransaction::createRequest() {
  // Only the page number is sent; the service picks the page size.
  return KLMivlakRequest::withVersionedURL(
      "v1.0/accounts/" + accountID_ + "/albums.xml?page_number=" + std::to_string(pageNumber_), *session());
}

void KLMivlakGetAlbumsTransaction::processResponse(const KLMivlakResponse& response) {
  for (KLDocumentObject node : response.objectAtPath("results/albums/@children")) {
    auto album = KLMivlakRecordReading::albumFromNode(node);
    // Album elements carry no account id of their own here, so the transaction's id is stamped on
    // each album.
    album->accountID = accountID_;
    albums_.push_back(std::move(album));
  }
  // This overwrites the requested number with the answer's, while askedPage_ keeps the request.
  pageNumber_ = response.intAtPath("results/albums#page_number");
  pageSize_ = response.intAtPath("results/albums#page_size");
  // Worked case for the test below: with asked page 0, page size 25 and total 60, 25 × 1 < 60, so
  // more pages follow. With asked page 2, 25 × 3 = 75 is not below 60, so none follow. The
  // products are taken in int64 so large values cannot overflow.
  totalCount_ = response.intAtPath("results/albums#total_count");
  // Only a page served as asked, and not empty, leads on, and never past kMaximumPages: a service
  // that always answers page 0, or promises more than it gives, cannot keep a caller asking forever.
  hasMorePages_ = !albums_.empty() && pageNumber_ == askedPage_ && pageSize_ > 0 && askedPage_ >= 0 &&
                  askedPage_ + 1 < kMaximumPages &&
                  int64_t{pageSize_} * (int64_t{askedPage_} + 1) < int64_t{totalCount_};
}
