/*
 * Runs the launcher's file reads as coroutines and checks the bytes, the callback chosen and the
 * lines logged. Each test starts a read with callbacks from an `Outcome` or with counting lambdas,
 * then steps the engine until one of them has run. Waiting on the total of successes and failures
 * lets a wrong outcome end the wait at once, and the frame limit catches a read that never
 * answers. The `Outcome` objects live on the test's stack, so the wait also keeps them alive until
 * the read has reported.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "features/launcher/launcher_fixture.h"
#include "services/codec.h"
#include "services/fs.h"

namespace hotshell::testing {
namespace {

class Reads : public LauncherTest {};

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The same gzip data sits in the package and in the cache, and `isCompress` alone decides what
// comes out. When true both reads give "image"; when false they give the packed bytes untouched,
// so the content is not sniffed.
TEST_F(Reads, PackagedAndCachedReadsDecompressExactlyWhenConfigured) {
  LoadDll* launcher = MakeLauncher();
  const Bytes plain = AsBytes("image");
  const Bytes packed = codec::GzipDeflate(plain);
  package.Write("Android/1.0.0_A.dll.bytes", std::string(packed.begin(), packed.end()));
  fs::WriteAtomic(Cached("A.dll.bytes"), packed);
  for (bool isCompress : {true, false}) {
    launcher->hotUpdateData.isCompress = isCompress;
    Outcome packaged, cached;
    launcher->StartCoroutine(launcher->LoadStreamingAssetsPathWWW(PackagePath("1.0.0_A.dll.bytes"), packaged.OnBytes(), packaged.OnFailure()));
    launcher->StartCoroutine(launcher->LoadPersistentDataPathWWW(Cached("A.dll.bytes"), cached.OnBytes(), cached.OnFailure()));
    // Both reads are in flight together, so the wait ends only when each has reported once.
    ASSERT_TRUE(engine.RunUntil([&] { return packaged.calls() + cached.calls() == 2; }, 500));
    EXPECT_EQ(packaged.bytes, isCompress ? plain : packed);
    EXPECT_EQ(cached.bytes, isCompress ? plain : packed);
  }
  // Two lines for each of the two rounds: the packaged read logs a prefix and its path, the cached
  // read the bare path. The log is not cleared between rounds, and the packaged read comes first
  // because it is started first.
  EXPECT_EQ(Logged(), (std::vector<std::string>{"LoadStreamingAssetsPathWWW：" + PackagePath("1.0.0_A.dll.bytes"),
                                                Cached("A.dll.bytes"),
                                                "LoadStreamingAssetsPathWWW：" + PackagePath("1.0.0_A.dll.bytes"),
                                                Cached("A.dll.bytes")}));
}

TEST_F(Reads, ReadBytesFromStreamingAssetsLogsTheFolderThenThePath) {
  LoadDll* launcher = MakeLauncher();
  package.Write("Android/2_B.dll.bytes", "b");
  Outcome out;
  // Takes a bare file name and adds the package folder itself, unlike the read it hands over to,
  // which expects a full path.
  launcher->ReadBytesFromStreamingAssets("2_B.dll.bytes", out.OnBytes(), out.OnFailure());
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.bytes, AsBytes("b"));
  EXPECT_EQ(Logged(), (std::vector<std::string>{"ReadBytesFromStreamingAssets：" + package.path() + "/Android/",
                                                "LoadStreamingAssetsPathWWW：" + PackagePath("2_B.dll.bytes")}));
}

// A missing file reports through the failure callback with a null buffer. The error line holds
// only the platform's text, so the path has to be found in the ordinary lines around it.
TEST_F(Reads, MissingFilesFailWithThePlatformTextAlone) {
  LoadDll* launcher = MakeLauncher();
  Outcome packaged, cached;
  launcher->StartCoroutine(launcher->LoadStreamingAssetsPathWWW(PackagePath("none.bytes"), packaged.OnBytes(), packaged.OnFailure()));
  launcher->StartCoroutine(launcher->LoadPersistentDataPathWWW(Cached("none.bytes"), cached.OnBytes(), cached.OnFailure()));
  ASSERT_TRUE(engine.RunUntil([&] { return packaged.calls() + cached.calls() == 2; }, 500));
  EXPECT_EQ(packaged.failures, 1);
  EXPECT_EQ(cached.failures, 1);
  EXPECT_TRUE(packaged.failureGotNull);
  const auto errors = Logged(LogType::Error);
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) EXPECT_EQ(e.find("none.bytes"), std::string::npos) << "no path in the line: " << e;
}

TEST_F(Reads, ADataProcessingErrorCountsAsSuccessForThePackagedRead) {
  LoadDll* launcher = MakeLauncher();
  cdn.Put("cut.bytes", std::string(2000, 'c'));
  // The connection breaks after 500 of the 2000 bytes. The packaged read still calls the success
  // callback with those 500, so success here does not mean that the file is complete.
  cdn.SetFault("cut.bytes", Fault::ResetAfter(500));
  Outcome out;
  // A CDN address stands in for the package path, because a plain file cannot break off halfway.
  launcher->StartCoroutine(launcher->LoadStreamingAssetsPathWWW(cdn.Url("cut.bytes"), out.OnBytes(), out.OnFailure()));
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.bytes.size(), 500u);
}

TEST_F(Reads, PackagedManifest) {
  LoadDll* launcher = MakeLauncher();
  package.Write("Android/dll_1.json", R"({"A.dll.bytes":"0123"})");
  package.Write("Android/dll_2.json", R"(["not", "a", "map"])");
  // The three cases are a usable manifest, valid JSON that is a list where a map is needed, and
  // dll_3.json, which is never written. The last two each fail with a single error.
  struct Case {
    const char* file;
    int successes, failures;
    size_t errors;
  } cases[] = {{"dll_1.json", 1, 0, 0}, {"dll_2.json", 0, 1, 1}, {"dll_3.json", 0, 1, 1}};
  for (const auto& c : cases) {
    log.clear();
    int ok = 0, failed = 0;
    launcher->StartCoroutine(launcher->LoadStreamingAssetsPathMD5Android(PackagePath(c.file), [&] { ++ok; }, [&] { ++failed; }));
    ASSERT_TRUE(engine.RunUntil([&] { return ok + failed > 0; }, 500)) << c.file;
    EXPECT_EQ(ok, c.successes) << c.file;
    EXPECT_EQ(failed, c.failures) << c.file;
    EXPECT_EQ(Logged(LogType::Error).size(), c.errors) << c.file;
  }
  // Checked after all three cases, so it also shows that a failed read leaves the manifest loaded
  // earlier in place.
  EXPECT_EQ(launcher->md5, (std::map<std::string, std::string>{{"A.dll.bytes", "0123"}}));
}

TEST_F(Reads, PackageDataInsideAZipReadsLikeAFolder) {
  // As on a phone: the package data folder is a path into the app package.
  const std::string zipPath = package / "app.zip";
  {
    TempDir staging;
    staging.Write("assets/Android/1_A.dll.bytes", "zipped image");
    // The script runs inside the staging folder so that the entry is stored as
    // assets/Android/1_A.dll.bytes, without the temporary folder in its name. It needs python3 on
    // the machine.
    ASSERT_EQ(std::system(("cd '" + staging.path() + "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + zipPath +
                           "','w'); z.write('assets/Android/1_A.dll.bytes'); z.close()\"").c_str()),
              0);
  }
  LoadDll* launcher = MakeLauncher();
  Outcome out;
  // The part before "!" names the archive and the part after "!/" the entry in it, which must
  // match the stored name exactly.
  launcher->StartCoroutine(launcher->LoadStreamingAssetsPathWWW(zipPath + "!/assets/Android/1_A.dll.bytes", out.OnBytes(), out.OnFailure()));
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.bytes, AsBytes("zipped image"));
}

}  // namespace
}  // namespace hotshell::testing
