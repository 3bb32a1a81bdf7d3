#include "fake_seams.h"

#include <gtest/gtest.h>

#include "launch.h"

namespace cadrix {

void FakeSystem::restrictDllSearch() { log_.push_back("restrictDllSearch"); }

std::optional<std::string> FakeSystem::environment(std::string_view name) {
  log_.push_back("environment " + std::string(name));
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

std::string FakeSystem::temporaryFolder() {
  log_.push_back("temporaryFolder");
  return temporary;
}

bool FakeSystem::isOnNetwork(const std::string& path) {
  log_.push_back("isOnNetwork " + path);
  for (const std::string& folder : networkFolders) {
    if (path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '\\'))
      return true;
  }
  return false;
}

std::string FakeSystem::realFolder(const std::string& path) {
  log_.push_back("realFolder " + path);
  const auto found = realFolders.find(path);
  return found != realFolders.end() ? found->second : path;
}

bool FakeSystem::createFolders(const std::string& path) {
  log_.push_back("createFolders " + path);
  return foldersCreated;
}

bool FakeSystem::writeFile(const std::string& path, std::string_view bytes) {
  log_.push_back("writeFile " + path);
  writtenBytes = bytes;
  return fileWritten;
}

bool FakeSystem::openUrl(const std::string& url) {
  log_.push_back("openUrl " + url);
  return urlOpened;
}

void FakeSystem::showError(const FallbackError& error) {
  static constexpr std::string_view steps[] = {"createFolder", "writeFile", "openUrl"};
  log_.push_back("showError after " + std::string(steps[static_cast<int>(error.failedStep)]));
  shownError = ShownError{std::string(error.caption), std::string(error.text), error.failedStep,
                          std::string(error.pageFile)};
}

ProbeResult FakeWindow::probe() {
  log_.push_back("probe");
  return probed;
}

CreateResult FakeWindow::create(const WindowSettings& given) {
  log_.push_back("create");
  settings = given;
  const bool withView = outcome == CreateOutcome::ready && viewGiven;
  return {outcome, withView ? &view_ : nullptr};
}

void FakeWindow::load(View& view, std::string_view document) {
  log_.push_back("load");
  expectOwnView(view);
  loadedDocument = document;
  if (loadThrows) throw RunFailure{};
}

void FakeWindow::run(View& view) {
  log_.push_back("run");
  expectOwnView(view);
  if (runThrows) throw RunFailure{};
}

void FakeWindow::destroy(View& view) {
  log_.push_back("destroy");
  expectOwnView(view);
}

void FakeWindow::expectOwnView(const View& view) const {
  EXPECT_EQ(&view, &view_) << "the launcher passed a view the facility never gave";
}

CallLog concat(CallLog first, const CallLog& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

int Launcher::launch() { return cadrix::launch(system, window, page); }

}  // namespace cadrix
