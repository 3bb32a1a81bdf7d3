// The exe's load configuration. Its DependentLoadFlags makes Windows (10
// 1607 and later) resolve the exe's imports, and what they import in turn,
// from the system folder alone, before the program's first statement could
// restrict the search: a DLL planted beside a downloaded exe is never
// loaded. GNU ld 2.40 does not point the PE header at this structure;
// load-config.mjs does so after the link.

#include <windows.h>

namespace {

// mingw-w64 10 still calls DependentLoadFlags Reserved1.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 loadConfiguration() {
  IMAGE_LOAD_CONFIG_DIRECTORY64 configuration{};
  configuration.Size = sizeof configuration;
  configuration.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return configuration;
}

}  // namespace

// Read by the loader before any code runs: fixed at compile time.
extern "C" constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = loadConfiguration();
