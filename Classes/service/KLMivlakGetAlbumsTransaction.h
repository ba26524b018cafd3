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
  // Pages followed at most, whatever the service promises.
  static constexpr int32_t kMaximumPages = 10000;

  KLMivlakGetAlbumsTransaction(std::string accountID, std::shared_ptr<KLMivlakSession> andSession,
                               std::shared_ptr<KLXmlParser> xmlParser);

  // The same account's next page: one after the page this call asked for.
  std::shared_ptr<KLMivlakGetAlbumsTransaction> createNextPageTransaction() const;

  const std::string& accountID() const { return accountID_; }
  // The page to ask for (0 first); after the answer, the page number it gave.
  int32_t pageNumber() const { return pageNumber_; }
  void setPageNumber(int32_t pageNumber) { pageNumber_ = askedPage_ = pageNumber; }
  // The page this call asked for, whatever the answer said.
  int32_t askedPageNumber() const { return askedPage_; }

  const std::vector<std::shared_ptr<KLAlbum>>& albums() const { return albums_; }
  // page_size × (asked page + 1) < total_count in the answer, for an answer that is the page asked
  // for and holds albums, below kMaximumPages. Anything else (no usable page size, another page
  // number, an empty page) promises no more pages, so that following them always ends.
  bool hasMorePages() const { return hasMorePages_; }
  int32_t pageSize() const { return pageSize_; }
  int32_t totalCount() const { return totalCount_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string accountID_;
  int32_t pageNumber_ = 0;
  int32_t askedPage_ = 0;
  std::vector<std::shared_ptr<KLAlbum>> albums_;
  bool hasMorePages_ = false;
  int32_t pageSize_ = 0;
  int32_t totalCount_ = 0;
};
