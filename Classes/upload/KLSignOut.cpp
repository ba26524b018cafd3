#include "Classes/upload/KLSignOut.h"

#include <optional>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/store/objects/KLAccountStore.h"
#include "Classes/store/objects/KLAlbumStore.h"
#include "Classes/store/objects/KLImageStore.h"
#include "Classes/upload/KLUploadQueue.h"
#include "Platform/base/MainThread.h"

void KLSignOut(const KLSignOutParts& parts) {
  KL_ASSERT_MAIN_THREAD();
  parts.session.logout();
  parts.queue.clear();
  parts.accounts.clear();
  parts.albums.clear();
  if (parts.images) parts.images->clear();
  parts.session.settings().setDefaultDestination(std::nullopt);
}
