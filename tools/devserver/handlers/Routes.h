#pragma once

// The service's calls, one file per resource; each function adds its resource's routes.

#include "tools/devserver/Router.h"
#include "tools/devserver/Service.h"

namespace devserver {

void addTicketRoutes(Router& router, Service& service);     // sign-in
void addAccountRoutes(Router& router, Service& service);    // accounts, profiles, e-mail confirmation
void addVersionRoutes(Router& router, Service& service);    // service version, terms-of-use version
void addAdminRoutes(Router& router, Service& service);      // settings changed by tests and operators
void addAlbumRoutes(Router& router, Service& service);      // albums and album groups
void addAssetRoutes(Router& router, Service& service);      // photos: lists and uploads
void addRenditionRoutes(Router& router, Service& service);  // pictures of photos at a size
void addMessageRoutes(Router& router, Service& service);    // share messages

inline void addAllRoutes(Router& router, Service& service) {
  addTicketRoutes(router, service);
  addAccountRoutes(router, service);
  addVersionRoutes(router, service);
  addAdminRoutes(router, service);
  addAlbumRoutes(router, service);
  addAssetRoutes(router, service);
  addRenditionRoutes(router, service);
  addMessageRoutes(router, service);
}

}  // namespace devserver
