// The web edition's entry: the console on the page's platform, the magazine from its title.
#include <emscripten/emscripten.h>

#include <memory>
#include <string>

#include "console/console.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/runner.hpp"
#include "magazine/screen_id.hpp"
#include "web/page_exports.hpp"
#include "web/web_platform.hpp"

namespace {

// Tells the page which screen starts: its number (1-22 in reading order), so its state says where the
// reader is, and its name in UTF-8, for the document's title and for screen readers.
// clang-format off
EM_JS(void, pageScreenEntered, (int screen, const char* name), {
    brumedaPage.screenEntered(screen, UTF8ToString(name));
});
// clang-format on

std::string screenName(brumeda::magazine::ScreenId screen) {
    using brumeda::magazine::ScreenId;
    using brumeda::magazine::screenNumber;
    if (screen == ScreenId::Title) return "Portada";
    if (screen == ScreenId::MainMenu) return "Menú principal";
    if (screen == ScreenId::Farewell) return "Despedida";
    const auto& page =
        brumeda::magazine::kArticlePages[screenNumber(screen) - screenNumber(ScreenId::Chapter1Page1)];
    // Chapters and their pages are counted in one digit.
    std::string name = "Capítulo ";
    name += static_cast<char>('0' + page.chapter);
    name += " (";
    name += static_cast<char>('0' + page.pageNumber);
    return name + ")";
}

class PageObserver final : public brumeda::magazine::ScreenObserver {
public:
    void entered(brumeda::magazine::ScreenId screen) override {
        pageScreenEntered(brumeda::magazine::screenNumber(screen), screenName(screen).c_str());
    }
};

}  // namespace

int main() {
    using namespace brumeda;
    static web::WebPlatform page;
    page.headPagesWith(magazine::kPagesPerChapter);
    web::attachPage(page);
    static PageObserver observer;
    std::unique_ptr<console::Console> console = console::startConsole(page);
    magazine::ScreenRunner(*console, &observer).run();
}
