#pragma once

// Where the application keeps its data: the XDG base directories, each with the application's own
// folder "KLMobile" inside.

#include <string>

namespace base::paths {

inline constexpr const char* kAppFolder = "KLMobile";

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME (absolute values only), else the XDG defaults under
// $HOME.
std::string configHome();
std::string dataHome();
std::string cacheHome();
// $XDG_PICTURES_DIR, else ~/Pictures: the photo library.
std::string picturesDir();

// The application's folders, created (with their parents) when missing.
std::string appConfigDir();  // configHome()/KLMobile
std::string appDataDir();    // dataHome()/KLMobile
std::string appCacheDir();   // cacheHome()/KLMobile

// base + "/" + name, without doubling a slash.
std::string join(const std::string& base, const std::string& name);

}  // namespace base::paths
