#pragma once

// One page of an account's albums and album groups: GET v1.0/accounts/ID/albums.xml?page_number=N
// (the service chooses the page size). Each element of results/albums becomes a KLAlbum of that
// account, in document order; the answer's page_number, page_size and total_count say whether more
// pages follow, and createNextPageTransaction() makes the call for the next one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAlbum.h"

class KLMivlakGetAlbumsTransaction : public KLMivlakTransaction {
 public:
  KLMivlakGetAlbumsTransaction(std::string accountID, std::shared_ptr<KLMivlakSession> andSession,
                               std::shared_ptr<KLXmlParser> xmlParser);

  // The same account's next page: one after the page number this call's answer gave.
  std::shared_ptr<KLMivlakGetAlbumsTransaction> createNextPageTransaction() const;

  const std::string& accountID() const { return accountID_; }
  // The page to ask for (0 first); after the answer, the page number it gave.
  int32_t pageNumber() const { return pageNumber_; }
  void setPageNumber(int32_t pageNumber) { pageNumber_ = pageNumber; }

  const std::vector<std::shared_ptr<KLAlbum>>& albums() const { return albums_; }
  // page_size × (page_number + 1) < total_count in the answer. An answer without a usable page
  // size or page number never promises more pages, so that following them always ends.
  bool hasMorePages() const { return hasMorePages_; }
  int32_t pageSize() const { return pageSize_; }
  int32_t totalCount() const { return totalCount_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string accountID_;
  int32_t pageNumber_ = 0;
  std::vector<std::shared_ptr<KLAlbum>> albums_;
  bool hasMorePages_ = false;
  int32_t pageSize_ = 0;
  int32_t totalCount_ = 0;
};
