#include "diagnostic_line.h"

#include <gtest/gtest.h>

namespace cadrix {
namespace {

TEST(DiagnosticLine, NamesTheProgramAndKeepsTheTextOnOneLine) {
  const struct {
    std::string_view text;
    std::string line;
  } cases[] = {
      {"the view could not be made", "cadrix: the view could not be made\n"},
      {"无法写入页面文件 /tmp/Cadrix/Cadrix.html。", "cadrix: 无法写入页面文件 /tmp/Cadrix/Cadrix.html。\n"},
      // A folder named with a line break, a carriage return, a tab or an
      // escape sequence for the terminal.
      {"/home/a\nb/\rc\td\x1b[2Je\x7f", "cadrix: /home/a b/ c d [2Je \n"},
      {"", "cadrix: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(diagnosticLine(c.text), c.line);
  }
}

}  // namespace
}  // namespace cadrix
