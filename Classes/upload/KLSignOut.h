#pragma once

// Signing out: what the account leaves behind goes with it. The session forgets the ticket, the user
// name and the stored password; the upload queue is emptied (so no photo of this account is ever
// sent to the next one) and forgets the albums it uploaded into; the album and account stores, and
// the picture store when one is given, drop what they cached; the default destination is unset.
// The window's settings screen and `klmobile signout` both sign out through here.
//
// Pending uploads are removed too: a caller that must not lose them checks
// KLUploadQueue::numberOfUploadsNotCompleted() first.

class KLAccountStore;
class KLAlbumStore;
class KLImageStore;
class KLMivlakSession;
class KLUploadQueue;

struct KLSignOutParts {
  KLMivlakSession& session;
  KLUploadQueue& queue;
  KLAccountStore& accounts;
  KLAlbumStore& albums;
  KLImageStore* images = nullptr;
};

void KLSignOut(const KLSignOutParts& parts);
