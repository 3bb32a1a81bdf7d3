#pragma once
// Eight hex digits for the name of a new file or folder, which another user
// cannot guess and plant something at first.

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace cadrix {

inline std::string randomSuffix() {
  unsigned int random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) {
    // Without the kernel's randomness, still another name on each try, so
    // a caller's retries are not all spent on one.
    static unsigned int tries = 0;
    random = static_cast<unsigned>(::getpid()) + ++tries;
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", random);
  return digits;
}

}  // namespace cadrix
