/*
 * Prefixes a message with the program's name and blanks its control bytes.
 */
#include "diagnostic_line.h"

namespace cadrix {

std::string diagnosticLine(std::string_view text) {
  std::string line(programName);
  line += ": ";
  for (const char byte : text) {
    // Where char is signed, UTF-8 bytes would otherwise compare below 0x20 and turn into spaces.
    const auto code = static_cast<unsigned char>(byte);
    line += code < 0x20 || code == 0x7F ? ' ' : byte;
  }
  line += '\n';
  return line;
}

}  // namespace cadrix
