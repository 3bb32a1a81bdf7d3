#pragma once
// Work on the download folder off the window's thread: a folder on a mount
// whose server stopped answering holds every call on it, and the window
// must still draw, take the user's clicks and close.

#include <glib.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace cadrix {

// Runs `work` on a thread of its own, then `done` with its result on the
// main loop. Such a thread may never come back; the process ends without
// waiting for it.
template <typename Result>
void runAside(std::function<Result()> work, std::function<void(Result)> done) {
  struct Handover {
    std::function<void(Result)> done;
    Result result;
  };
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    auto* given = new Handover{std::move(done), work()};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* handover = static_cast<Handover*>(data);
          handover->done(std::move(handover->result));
          return G_SOURCE_REMOVE;
        },
        given, [](gpointer data) { delete static_cast<Handover*>(data); });
  }).detach();
}

}  // namespace cadrix
