#pragma once
// The host has no browser view: the probe finds no runtime, so the launcher
// always takes the default-browser fallback and never calls the rest.

#include "window.h"

namespace cadrix {

class HostWindowFacility final : public WindowFacility {
 public:
  ProbeResult probe() override { return {}; }
  CreateResult create(const WindowSettings&) override { return {}; }
  void load(View&, std::string_view) override {}
  void run(View&) override {}
  void destroy(View&) override {}
};

}  // namespace cadrix
