#pragma once
// What a failed system call means to a user, in the page's words: the host's
// failure lines and the window's notices give it after a colon.

#include <string>

namespace cadrix {

// The reason for an errno value; one the user cannot act on differently is
// given as the system words it.
std::string reasonOf(int error);

}  // namespace cadrix
