/*
 * Drives one whole start-up against the fakes and checks the order of calls across the system and
 * the window. The launcher restricts the DLL search, settles the base folder and probes for the
 * runtime, then either creates, loads, runs and destroys the view or passes the page to the
 * browser. The tests vary one answer of a fake at a time and compare the shared log with the
 * shared beginning plus the calls that should follow. A new call in the start-up therefore changes
 * the expected log of several tests.
 */
#include "launch.h"

#include <gtest/gtest.h>

#include "fake_seams.h"

namespace cadrix {
namespace {

// These four follow from the LocalAppData value set by the Launcher constructor and have to change
// with it. The space in "Ann Lee" becomes %20 in the URL alone.
const std::string dataFolder = "C:\\Users\\Ann Lee\\AppData\\Local\\Cadrix\\WebView2";
const std::string pageFolder = "C:\\Users\\Ann Lee\\AppData\\Local\\Cadrix";
const std::string pageFile = "C:\\Users\\Ann Lee\\AppData\\Local\\Cadrix\\Cadrix.html";
const std::string pageUrl = "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html";

// The DLL search is restricted before anything else is asked, and the base is checked for a
// network place before its real path is looked up.
const CallLog startUp = {"restrictDllSearch", "environment LocalAppData",
                         "isOnNetwork C:\\Users\\Ann Lee\\AppData\\Local",
                         "realFolder C:\\Users\\Ann Lee\\AppData\\Local"};
// Built from the constants above, which must stay defined first because constants in one file are
// initialised in order.
const CallLog fallback = {"createFolders " + pageFolder, "writeFile " + pageFile,
                          "openUrl " + pageUrl};

TEST(Launch, ShowsTheDocumentInTheWindowAndDestroysTheViewAfterTheLoop) {
  Launcher launcher;
  EXPECT_EQ(launcher.launch(), 0);
  EXPECT_EQ(launcher.log, concat(startUp, {"probe", "create", "load", "run", "destroy"}));
  EXPECT_EQ(launcher.window.loadedDocument, Launcher::page);
}

// The window a user sees: its caption, outer size and place, no developer
// tools, and the data folder under the base.
TEST(Launch, AsksForTheCentredCaptionedWindowWithoutDeveloperTools) {
  Launcher launcher;
  launcher.launch();
  // The settings are empty unless create was called, so this guards the dereference below.
  ASSERT_TRUE(launcher.window.settings.has_value());
  const WindowSettings& asked = *launcher.window.settings;
  EXPECT_EQ(asked.title, "栎盏 · 图片等比缩放");
  EXPECT_EQ(asked.width, 1120);
  EXPECT_EQ(asked.height, 830);
  EXPECT_TRUE(asked.centre);
  EXPECT_FALSE(asked.debug);
  EXPECT_TRUE(asked.autoFocus);
  EXPECT_EQ(asked.dataFolder, dataFolder);
}

TEST(Launch, TakesTheTemporaryFolderWhenLocalAppDataIsUnsetOrEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    CallLog lookups;
    std::string dataFolder;
  };
  const std::string temporaryData = "C:\\Users\\Ann\\AppData\\Local\\Temp\\Cadrix\\WebView2";
  // An empty variable is treated like an unset one. For the temporary folder the log holds no
  // isOnNetwork call, but its real path is looked up just as for LocalAppData.
  const Case cases[] = {
      {"set",
       "C:\\Users\\Ann Lee\\AppData\\Local",
       {"environment LocalAppData", "isOnNetwork C:\\Users\\Ann Lee\\AppData\\Local",
        "realFolder C:\\Users\\Ann Lee\\AppData\\Local"},
       dataFolder},
      {"unset",
       std::nullopt,
       {"environment LocalAppData", "temporaryFolders", "realFolder C:\\Users\\Ann\\AppData\\Local\\Temp"},
       temporaryData},
      {"empty",
       "",
       {"environment LocalAppData", "temporaryFolders", "realFolder C:\\Users\\Ann\\AppData\\Local\\Temp"},
       temporaryData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    // The constructor has already set LocalAppData, so it must be removed for the unset row to be
    // what its name says.
    launcher.system.variables.clear();
    if (c.variable) launcher.system.variables["LocalAppData"] = *c.variable;
    EXPECT_EQ(launcher.launch(), 0);
    EXPECT_EQ(launcher.log, concat(concat({"restrictDllSearch"}, c.lookups),
                                   {"probe", "create", "load", "run", "destroy"}));
    EXPECT_EQ(launcher.window.settings->dataFolder, c.dataFolder);
  }
}

TEST(Launch, TakesTheFallbackUnlessTheProbeGivesAVersionWithoutFailure) {
  struct Case {
    const char* name;
    ProbeResult probe;
    bool windowCreated;
  };
  // The version text is not parsed for a channel, as "121.0.2277.4 beta" passes; what counts is
  // that it is not empty. The last row shows that a reported failure outweighs a version.
  const Case cases[] = {
      {"version", {"120.0.2210.91", false}, true},
      {"preview channel", {"121.0.2277.4 beta", false}, true},
      {"empty version", {"", false}, false},
      {"failed", {"", true}, false},
      {"failed, yet a version", {"120.0.2210.91", true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.window.probed = c.probe;
    EXPECT_EQ(launcher.launch(), 0);
    // The probe comes before either way, so a refused probe leaves no create call in the log.
    const CallLog afterProbe =
        c.windowCreated ? CallLog{"create", "load", "run", "destroy"} : fallback;
    EXPECT_EQ(launcher.log, concat(concat(startUp, {"probe"}), afterProbe));
  }
}

TEST(Launch, FollowsEachOutcomeOfCreate) {
  struct Case {
    const char* name;
    CreateOutcome outcome;
    bool viewGiven;
    int status;
    CallLog afterCreate;
  };
  // Without a view there is nothing to load, run or destroy, so a ready outcome with a null view
  // takes the same way as unavailable. A failed set-up ends with status 1 and opens no browser.
  // Closing the window early is the user's choice and ends with 0, also without a browser.
  const Case cases[] = {
      {"ready", CreateOutcome::ready, true, 0, {"load", "run", "destroy"}},
      {"ready without a view", CreateOutcome::ready, false, 0, fallback},
      {"unavailable", CreateOutcome::unavailable, false, 0, fallback},
      {"failed while the view was set up", CreateOutcome::failed, false, 1, {}},
      {"closed before the view was ready", CreateOutcome::closed, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.window.outcome = c.outcome;
    launcher.window.viewGiven = c.viewGiven;
    EXPECT_EQ(launcher.launch(), c.status);
    EXPECT_EQ(launcher.log, concat(concat(startUp, {"probe", "create"}), c.afterCreate));
  }
}

TEST(Launch, DestroysTheViewWhenLoadOrRunThrows) {
  struct Case {
    const char* name;
    bool loadThrows;
    bool runThrows;
    CallLog afterCreate;
  };
  // When load throws, run is skipped but destroy still follows.
  const Case cases[] = {
      {"load", true, false, {"load", "destroy"}},
      {"run", false, true, {"load", "run", "destroy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.window.loadThrows = c.loadThrows;
    launcher.window.runThrows = c.runThrows;
    // The exception must reach the caller and not be turned into a status; the log below then
    // shows that the view was destroyed on the way out.
    EXPECT_THROW(launcher.launch(), RunFailure);
    EXPECT_EQ(launcher.log, concat(concat(startUp, {"probe", "create"}), c.afterCreate));
  }
}

// /proc/self/cwd is the launcher's start folder, but the browser's own one:
// the page file and its URL both come from the folder's real path.
TEST(Launch, WritesThePageAndNamesItsUrlUnderTheRealFolderOfTheBase) {
  Launcher launcher;
  launcher.system.style = PathStyle::posix;
  launcher.system.variables["LocalAppData"] = "/proc/self/cwd";
  // The fake gives back other paths as they are, so this entry alone makes the real folder differ
  // from the variable's value.
  launcher.system.realFolders["/proc/self/cwd"] = "/home/ann/照片";
  launcher.window.probed = {};
  launcher.launch();
  // The network question still uses the path as given, while the folder, the file and the URL use
  // the real one. The two characters of 照片 become six escaped bytes in the URL.
  EXPECT_EQ(launcher.log, concat({"restrictDllSearch", "environment LocalAppData", "isOnNetwork /proc/self/cwd",
                                  "realFolder /proc/self/cwd"},
                                 {"probe", "createFolders /home/ann/照片/Cadrix",
                                  "writeFile /home/ann/照片/Cadrix/Cadrix.html",
                                  "openUrl file:///home/ann/%E7%85%A7%E7%89%87/Cadrix/Cadrix.html"}));
}

TEST(Launch, FallsBackToTheBrowserWithTheSameDocument) {
  Launcher launcher;
  launcher.window.probed = {"", false};
  launcher.launch();
  // The window and the browser must be given the same page, so this compares with the text that
  // the first test expects in load.
  EXPECT_EQ(launcher.system.writtenBytes, Launcher::page);
}

}  // namespace
}  // namespace cadrix
