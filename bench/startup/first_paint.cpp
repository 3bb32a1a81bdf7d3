// Starts a program and gives the milliseconds from its exec until the X
// screen first shows a colour, as a user would see the page appear: the
// whole screen is read back and searched, so it needs to know nothing of
// the program's windows. Then the program's process group is ended.
//
// Usage: first_paint RRGGBB TIMEOUT-MS PROGRAM [ARGUMENT...]   (DISPLAY names the screen)
// Prints the milliseconds on standard output; exits 1 if the colour never came.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool shows(Display* display, Window root, int width, int height, unsigned long colour) {
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool found = false;
  // Every other row and column: nothing the page paints in its colour is thinner.
  for (int y = 0; y < height && !found; y += 2) {
    for (int x = 0; x < width; x += 2) {
      if ((XGetPixel(image, x, y) & 0xffffff) == colour) {
        found = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: first_paint RRGGBB TIMEOUT-MS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const unsigned long colour = std::strtoul(argv[1], nullptr, 16);
  const double timeoutMs = std::strtod(argv[2], nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint: cannot open the display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (shows(display, root, width, height, colour)) {
    std::fprintf(stderr, "first_paint: the screen shows the colour already\n");
    return 2;
  }

  const double start = nowMs();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    std::perror("first_paint: exec");
    _exit(127);
  }
  setpgid(child, child);
  double seen = -1;
  while (nowMs() - start < timeoutMs) {
    if (shows(display, root, width, height, colour)) {
      seen = nowMs() - start;
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
  }
  kill(-child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  if (seen < 0) return 1;
  std::printf("%.1f\n", seen);
  return 0;
}
