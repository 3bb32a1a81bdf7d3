/*
 * Stands in for the operating system and the window so that the launcher can run in a test without
 * touching either. The methods that do work for the launcher first write a line to the log shared
 * by both fakes, then answer from public fields that the test set beforehand. What the launcher
 * hands over, such as page bytes, window settings and error text, is copied into fields for the
 * test to read afterwards. The line is written before any refusal or throw, so failed calls show
 * in the log too.
 */
#include "fake_seams.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launch.h"

namespace cadrix {

void FakeSystem::restrictDllSearch() { log_.push_back("restrictDllSearch"); }

std::optional<std::string> FakeSystem::environment(std::string_view name) {
  log_.push_back("environment " + std::string(name));
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> FakeSystem::temporaryFolders() {
  log_.push_back("temporaryFolders");
  return temporary;
}

bool FakeSystem::isOnNetwork(const std::string& path) {
  log_.push_back("isOnNetwork " + path);
  for (const std::string& folder : networkFolders) {
    // The character after the prefix must be a separator or the end: with \\server\share listed,
    // \\server\share\Ann matches but \\server\shared does not.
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

namespace {

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Indexed by the value of FallbackStep, so the order here must follow the order of its
// enumerators.
constexpr std::string_view steps[] = {"createFolder", "writeFile", "openUrl"};

std::string_view nameOf(FallbackStep step) { return steps[static_cast<int>(step)]; }

}  // namespace

bool FakeSystem::createFolders(const std::string& path) {
  log_.push_back("createFolders " + path);
  // A refused path fails even while the general flag is true, which lets one place fail and the
  // next succeed.
  return foldersCreated && !listed(foldersRefused, path);
}

bool FakeSystem::writeFile(const std::string& path, std::string_view bytes) {
  log_.push_back("writeFile " + path);
  writtenBytes = bytes;
  return fileWritten && !listed(filesRefused, path);
}

bool FakeSystem::openUrl(const std::string& url) {
  log_.push_back("openUrl " + url);
  return urlOpened;
}

void FakeSystem::showError(const FallbackError& error) {
  log_.push_back("showError after " + std::string(nameOf(error.failedStep)));
  std::vector<std::string> unusable;
  for (const UnusablePlace& place : error.unusable) {
    const char separator = style == PathStyle::windows ? '\\' : '/';
    // The folder and file of a place must belong together: the file's path up to its last
    // separator is the folder. The separator comes from style, so a test with POSIX paths must set
    // that first.
    EXPECT_EQ(place.pageFolder, place.pageFile.substr(0, place.pageFile.rfind(separator)));
    unusable.push_back(std::string(place.pageFile) + " after " + std::string(nameOf(place.failedStep)));
  }
  // The strings are copied because the views in the error need not outlive this call.
  shownError = ShownError{std::string(error.caption), std::string(error.text), error.failedStep,
                          std::string(error.pageFile), unusable};
}

ProbeResult FakeWindow::probe() {
  log_.push_back("probe");
  return probed;
}

CreateResult FakeWindow::create(const WindowSettings& given) {
  log_.push_back("create");
  settings = given;
  // A view is handed out just for a ready outcome; clearing viewGiven yields ready with a null
  // view.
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
  // Comparing addresses catches a view that is copied or made up on the way from create.
  EXPECT_EQ(&view, &view_) << "the launcher passed a view the facility never gave";
}

CallLog concat(CallLog first, const CallLog& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The qualified name is needed, since a plain launch would find this member instead of the free
// function.
int Launcher::launch() { return cadrix::launch(system, window, page); }

}  // namespace cadrix
