// A release as devices see it while it is being published: whatever point a publish stops at,
// a device booting from the CDN folder then runs the old release or the new one.
#include <filesystem>

#include "app/sample_game_fixture.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

struct Interrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ReleaseTest : public SampleGameTest {
 protected:
  // A fresh install boots from the CDN folder; the version the game says it runs, or "" when
  // the game never started.
  std::string BootFresh() {
    Relaunch();
    for (const auto& entry : sfs::directory_iterator(data.path())) sfs::remove_all(entry.path());
    const std::string ready = "Kiln: game ready (version ";
    SceneManager::LoadScene("Start_HotFix");
    std::string version;
    engine.RunUntil(
        [&] {
          for (const std::string& line : Logged())
            if (line.rfind(ready, 0) == 0) version = line.substr(ready.size(), line.find(' ', ready.size()) - ready.size());
          return !version.empty();
        },
        3000);
    return version;
  }
};

TEST_F(ReleaseTest, APublishStoppedAtAnyFileLeavesTheOldReleaseOrTheNew) {
  const sfs::path cdnRoot = out / "cdn", before = out / "before";
  sfs::copy(cdnRoot, before, sfs::copy_options::recursive);
  app::PublishOptions next = Publishing(true, "1.0.2");
  for (size_t stopAfter = 0;; ++stopAfter) {
    sfs::remove_all(cdnRoot);
    sfs::copy(before, cdnRoot, sfs::copy_options::recursive);
    size_t written = 0;
    bool finished = true;
    try {
      app::Publisher(next).Publish([&](const std::string& file) {
        if (++written > stopAfter) throw Interrupted("stopped after " + file);
      });
    } catch (const Interrupted&) {
      finished = false;
    }
    const std::string booted = BootFresh();
    if (finished) {
      EXPECT_EQ(booted, "1.0.2") << "a finished publish serves the new release";
      EXPECT_GT(stopAfter, 5u) << "the release is more than a handful of files";
      break;
    }
    EXPECT_TRUE(booted == "1.0.1" || booted == "1.0.2")
        << "stopped after " << stopAfter << " files, a fresh install booted " << (booted.empty() ? "nothing" : booted);
  }
}

TEST_F(ReleaseTest, AFaultyReleaseWritesNothing) {
  const sfs::path project = out / "project";
  sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
  sfs::remove(project / "art/kiln_bg.png");
  app::PublishOptions next = Publishing(true, "1.0.3");
  next.project = project.string();
  EXPECT_THROW(app::Publisher(next).Publish(), std::runtime_error);
  EXPECT_FALSE(sfs::exists(out / "cdn/Kiln_kdemo_android_202612230000_1/HotUpdate/dll_1.0.3.json"));
  EXPECT_EQ(BootFresh(), "1.0.1");
}

}  // namespace
}  // namespace hotshell::testing
