// Prints the navigation scenarios as JSON for the page's replay: each step's arrival as browser key
// events (or a count of ticks), the screens entered by number, and whether the program ends. A scenario
// that aims a key at a point inside a screen's drawing, or holds a key no browser names, is marked not
// replayable: the page can only press keys while the program waits.
#include <cstdio>
#include <string>

#include "magazine/tests/navigation_scenarios.hpp"
#include "web/tests/scenario_events.hpp"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    using namespace brumeda;
    std::string json = "[\n";
    bool firstScenario = true;
    for (const magazine::testing::Scenario& scenario : magazine::testing::navigationScenarios()) {
        bool replayable = true;
        std::string steps;
        for (const magazine::testing::Step& step : scenario.steps) {
            const auto events = web::testing::browserEventsFor(step.arrival.bytes);
            if (!step.whenIdle || !events) {
                replayable = false;
                break;
            }
            steps += steps.empty() ? "" : ", ";
            steps += "{\"ticks\": " + std::to_string(step.arrival.ticks) + ", \"events\": [";
            for (std::size_t i = 0; i < events->size(); ++i) {
                steps += i ? ", " : "";
                steps += "[" + quoted((*events)[i].code) + ", " +
                         ((*events)[i].type == web::KeyEventType::Down ? "\"down\"" : "\"up\"") + "]";
            }
            steps += "]}";
        }
        std::string screens;
        for (magazine::ScreenId screen : scenario.screens)
            screens += (screens.empty() ? "" : ", ") + std::to_string(magazine::screenNumber(screen));
        json += firstScenario ? "" : ",\n";
        firstScenario = false;
        json +=
            "{\"name\": " + quoted(scenario.name) + ", \"replayable\": " + (replayable ? "true" : "false") +
            ", \"steps\": [" + (replayable ? steps : "") + "], \"screens\": [" + screens +
            "], \"ends\": " + (scenario.end == magazine::testing::RunEnd::ProgramExit ? "true" : "false") +
            "}";
    }
    json += "\n]\n";
    std::fputs(json.c_str(), stdout);
}
