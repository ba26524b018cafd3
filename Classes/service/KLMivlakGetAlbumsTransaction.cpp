#include "Classes/service/KLMivlakGetAlbumsTransaction.h"

#include <limits>

#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"

KLMivlakGetAlbumsTransaction::KLMivlakGetAlbumsTransaction(std::string accountID,
                                                           std::shared_ptr<KLMivlakSession> andSession,
                                                           std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _accountID(std::move(accountID)) {}

std::shared_ptr<KLMivlakGetAlbumsTransaction> KLMivlakGetAlbumsTransaction::createNextPageTransaction()
    const {
  auto next = std::make_shared<KLMivlakGetAlbumsTransaction>(_accountID, session(), xmlParser());
  next->setPageNumber(_pageNumber < std::numeric_limits<int32_t>::max() ? _pageNumber + 1 : _pageNumber);
  return next;
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAlbumsTransaction::createRequest() {
  return KLMivlakRequest::withVersionedURL(
      "v1.0/accounts/" + _accountID + "/albums.xml?page_number=" + std::to_string(_pageNumber), *session());
}

void KLMivlakGetAlbumsTransaction::processResponse(const KLMivlakResponse& response) {
  for (KLDocumentObject node : response.objectAtPath("results/albums/@children")) {
    auto album = KLMivlakRecordReading::albumFromNode(node);
    album->accountID = _accountID;
    _albums.push_back(std::move(album));
  }
  _pageNumber = response.intAtPath("results/albums#page_number");
  _pageSize = response.intAtPath("results/albums#page_size");
  _totalCount = response.intAtPath("results/albums#total_count");
  _hasMorePages = _pageSize > 0 && _pageNumber >= 0 && _pageNumber < std::numeric_limits<int32_t>::max() &&
                  int64_t{_pageSize} * (int64_t{_pageNumber} + 1) < int64_t{_totalCount};
}
