// The functions the page's script calls (key events, a lost keyboard, the tick timer), forwarded to the
// one WebPlatform of the page. emscripten only.
#pragma once

#include "web/web_platform.hpp"

namespace brumeda::web {

// From now on the page's calls reach `platform`.
void attachPage(WebPlatform& platform);

}  // namespace brumeda::web
