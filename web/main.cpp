// The web edition's entry: the console on the page's platform, the magazine from its title.
#include <emscripten/emscripten.h>

#include <memory>

#include "console/console.hpp"
#include "magazine/runner.hpp"
#include "magazine/screen_id.hpp"
#include "web/page_exports.hpp"
#include "web/web_platform.hpp"

namespace {

// Tells the page which screen starts (its number, 1-22 in reading order), so its state says where the
// reader is.
// clang-format off
EM_JS(void, pageScreenEntered, (int screen), { brumedaPage.screenEntered(screen); });
// clang-format on

class PageObserver final : public brumeda::magazine::ScreenObserver {
public:
    void entered(brumeda::magazine::ScreenId screen) override {
        pageScreenEntered(brumeda::magazine::screenNumber(screen));
    }
};

}  // namespace

int main() {
    using namespace brumeda;
    static web::WebPlatform page;
    web::attachPage(page);
    static PageObserver observer;
    std::unique_ptr<console::Console> console = console::startConsole(page);
    magazine::ScreenRunner(*console, &observer).run();
}
