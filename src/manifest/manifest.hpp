#pragma once
#include "platform/shell/manifest.hpp"

namespace velundar {

using platform::shell::ApplicationManifest;
using platform::shell::AssetMap;

// The asset map built into the client: "/index.html", the loading page.
AssetMap embedded_assets();

// The whole manifest from the built-in configuration and the given assets. Throws when a
// constant does not parse; nothing else can fail.
ApplicationManifest generated_context(AssetMap assets);

}  // namespace velundar
