#pragma once
// Recording fakes of both seams, sharing one log so that tests see the order
// of every call across them, and a launcher that runs against them.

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
  std::vector<std::string> temporary = {"C:\\Users\\Ann\\AppData\\Local\\Temp"};
  // Folders that the system reports on the network, with everything under
  // them, each as the start-up names it.
  std::vector<std::string> networkFolders;
  // What realFolder makes of a path; any other path it gives back as it is.
  std::map<std::string, std::string, std::less<>> realFolders;
  bool foldersCreated = true;
  bool fileWritten = true;
  // Page folders that createFolders refuses, and page files that writeFile
  // refuses, whatever the two flags above say.
  std::vector<std::string> foldersRefused;
  std::vector<std::string> filesRefused;
  bool urlOpened = true;
  std::string writtenBytes;
  // What the last showError was given, its views copied.
  struct ShownError {
    std::string caption;
    std::string text;
    FallbackStep failedStep;
    std::string pageFile;
    std::vector<std::string> unusable;  // each place's page file and the step that failed there
  };
  std::optional<ShownError> shownError;

  void restrictDllSearch() override;
  std::optional<std::string> environment(std::string_view name) override;
  std::vector<std::string> temporaryFolders() override;
  bool isOnNetwork(const std::string& path) override;
  std::string realFolder(const std::string& path) override;
  bool createFolders(const std::string& path) override;
  bool writeFile(const std::string& path, std::string_view bytes) override;
  bool openUrl(const std::string& url) override;
  void showError(const FallbackError& error) override;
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

CallLog concat(CallLog first, const CallLog& second);

// The launcher's one pass against both fakes, with LocalAppData set to a
// plain Windows value unless a test changes it.
struct Launcher {
  static constexpr std::string_view page = "<!doctype html><title>栎盏</title>";
  CallLog log;
  FakeSystem system{log};
  FakeWindow window{log};
  Launcher() { system.variables["LocalAppData"] = "C:\\Users\\Ann Lee\\AppData\\Local"; }
  int launch();
};

}  // namespace cadrix
