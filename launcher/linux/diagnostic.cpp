/*
 * Passes the message through diagnosticLine and writes the result to std::cerr.
 */
#include "diagnostic.h"

#include <iostream>

#include "diagnostic_line.h"

namespace cadrix {

void diagnose(std::string_view what) { std::cerr << diagnosticLine(what) << std::flush; }

}  // namespace cadrix
