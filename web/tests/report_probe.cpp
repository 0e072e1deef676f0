// A page whose program fails on purpose, for the browser tests of the error report. emscripten only.
#include "host/tests/failing_script.hpp"
#include "web/page_exports.hpp"
#include "web/web_platform.hpp"

int main() {
    static brumeda::web::WebPlatform page;
    brumeda::web::attachPage(page);
    brumeda::host::testing::drawThenFail(page);
}
