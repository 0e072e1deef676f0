// The screens the benchmark draws, taken from the magazine on the scripted platform, and the frames file
// through which its child programs get them.
#pragma once

#include <string>
#include <vector>

#include "terminal/renderer.hpp"

namespace brumeda::bench {

struct Step {
    std::string name;
    terminal::Frame frame;
};

// Indices of the steps below.
enum StepIndex { kTitle = 0, kMenu = 1, kPage1 = 2, kPage2 = 3, kRedraw = 4, kFarewell = 5 };

// Title; title -> menu; menu -> chapter 4, page 1; page 1 -> page 2; the same page again; page 2 -> the
// farewell. Each frame is the grid the reader sees at the next wait.
std::vector<Step> magazineSteps();

// The whole reading: the title, the menu, every page of each chapter in turn (the chapter's key on the
// menu, then F1 page after page), back to the menu from each chapter's last page (F3), and the farewell
// (F5). Each step is named by its kind of change.
std::vector<Step> readingWalk();

// Per frame: the clear count (4 bytes, little-endian), the clear attribute, whether drawn, then code and
// attribute of each cell.
void writeFrames(const std::string& path, const std::vector<terminal::Frame>& frames);
std::vector<terminal::Frame> readFrames(const std::string& path);

}  // namespace brumeda::bench
