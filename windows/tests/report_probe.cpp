// A program that fails on purpose on the Windows console, for the tests of the error report.
#include "host/tests/failing_script.hpp"
#include "windows/windows_platform.hpp"

int main() { brumeda::host::testing::drawThenFail(brumeda::windows::WindowsPlatform::open()); }
