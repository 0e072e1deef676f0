// The three standard descriptors as the rest of the program may take them for granted.
#pragma once

namespace brumeda::terminal {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in main, before
// anything opens a file: otherwise the first pipe or file opened would take the free number and be
// read as the keyboard or written as the printed text. A closed input then reads as empty, a closed
// output goes nowhere.
void openClosedStandardStreams();

}  // namespace brumeda::terminal
