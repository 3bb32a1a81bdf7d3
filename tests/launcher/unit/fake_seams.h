#pragma once
// Recording fakes of both seams, sharing one log so that tests see the order
// of every call across them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system.h"
#include "window.h"

namespace cadrix {

struct View {};

using CallLog = std::vector<std::string>;

class FakeSystem final : public System {
 public:
  explicit FakeSystem(CallLog& log) : log_(log) {}

  PathStyle style = PathStyle::windows;
  std::map<std::string, std::string, std::less<>> variables;
  std::string temporary = "C:\\Users\\Ann\\AppData\\Local\\Temp";
  bool foldersCreated = true;
  bool fileWritten = true;
  bool urlOpened = true;
  std::string writtenBytes;

  void restrictDllSearch() override;
  std::optional<std::string> environment(std::string_view name) override;
  std::string temporaryFolder() override;
  bool createFolders(const std::string& path) override;
  bool writeFile(const std::string& path, std::string_view bytes) override;
  bool openUrl(const std::string& url) override;
  void showError(const std::string& caption, const std::string& text) override;
  PathStyle pathStyle() const override { return style; }

 private:
  CallLog& log_;
};

struct RunFailure {};

class FakeWindow final : public WindowFacility {
 public:
  explicit FakeWindow(CallLog& log) : log_(log) {}

  ProbeResult probed{"120.0.2210.91", false};
  CreateOutcome outcome = CreateOutcome::ready;
  bool viewGiven = true;  // false: ready, yet no view
  bool loadThrows = false;
  bool runThrows = false;
  std::optional<WindowSettings> settings;
  std::string loadedDocument;

  ProbeResult probe() override;
  CreateResult create(const WindowSettings& settings) override;
  void load(View& view, std::string_view document) override;
  void run(View& view) override;
  void destroy(View& view) override;

 private:
  void expectOwnView(const View& view) const;
  CallLog& log_;
  View view_;
};

}  // namespace cadrix
