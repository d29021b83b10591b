// hotshell new: a project that passes check and boots under its own name; project.json's
// productName, companyName and releaseKey name the app that run --project and demo --project boot.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/command.h"
#include "app/serve.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs hotshell with stdout and stderr into one file; the exit code and that text.
std::pair<int, std::string> Said(const std::string& arguments, const TempDir& scratch, const std::string& env = "") {
  const std::string file = scratch / "said.txt";
  const std::string command = (env.empty() ? "" : "env " + env + " ") + std::string(HOTSHELL_BINARY) + " " +
                              arguments + " >'" + file + "' 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(file)};
}

void MergeProject(const std::string& project, const nlohmann::json& changes) {
  nlohmann::json doc = nlohmann::json::parse(ReadText(project + "/project.json"));
  doc.merge_patch(changes);
  std::ofstream(project + "/project.json") << doc.dump(2);
}

TEST(NewProject, WritesAGameThatPassesCheckAndBootsUnderItsOwnName) {
  TempDir scratch{"hotshell-new"};
  const std::string game = scratch / "games/Tap Tap";  // its parents are made
  auto [made, said] = Said("new '" + game + "' --company 'Pine Works'", scratch);
  ASSERT_EQ(made, 0) << said;
  for (const char* file : {"project.json", "code/MainCode.lua", "base/Game.prefab", "data/GameData/news.txt", "README.md"})
    EXPECT_TRUE(sfs::exists(game + "/" + file)) << file;
  const auto project = nlohmann::json::parse(ReadText(game + "/project.json"));
  EXPECT_EQ(project["productName"], "Tap Tap") << "the folder's name, by default";
  EXPECT_EQ(project["companyName"], "Pine Works");

  const auto [checked, findings] = RunCommand("check '" + game + "'", scratch / "err.txt");
  EXPECT_EQ(checked, 0) << findings;

  // The demo boots it, under its own name, with its data file fetched and no error.
  const auto [booted, log] = Said("demo --headless --linger 0.5 --no-second-boot --log-level info --project '" + game +
                                      "'", scratch);
  EXPECT_EQ(booted, 0) << log;
  EXPECT_NE(log.find(": Tap Tap 1.0.0, package "), std::string::npos) << "the start-up line names the game: " << log;
  EXPECT_EQ(log.find("Kiln Demo"), std::string::npos) << log;
  EXPECT_NE(log.find("Tap Tap: the game starts with 0 taps"), std::string::npos) << log;
  EXPECT_NE(log.find("Tap Tap: news from GameData/news.txt"), std::string::npos) << "the data file was fetched: " << log;
  EXPECT_EQ(log.find("[exception]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[error]"), std::string::npos) << log;

  // run --project: the same names for a plain run, and its data folder is the game's own.
  const auto [ran, runLog] = Said("run --headless --frames 3 --fps 0 --package '" + scratch.path() + "' --project '" +
                                      game + "'", scratch, "XDG_DATA_HOME='" + (scratch / "xdg") + "'");
  EXPECT_EQ(ran, 0) << runLog;
  EXPECT_NE(runLog.find(": Tap Tap 1.0.0, package "), std::string::npos) << runLog;
  EXPECT_TRUE(sfs::is_directory(scratch / "xdg/hotshell/Pine Works/Tap Tap")) << runLog;

  // A folder that holds anything is refused, and left as it was.
  const auto [again, refusal] = Said("new '" + game + "'", scratch);
  EXPECT_EQ(again, 1);
  EXPECT_NE(refusal.find("exists and is not an empty folder"), std::string::npos) << refusal;
  EXPECT_EQ(nlohmann::json::parse(ReadText(game + "/project.json")), project);
  const auto [intoFile, fileRefusal] = Said("new '" + game + "/README.md'", scratch);
  EXPECT_EQ(intoFile, 1) << fileRefusal;
  sfs::create_directories(scratch / "empty");
  EXPECT_EQ(Said("new '" + (scratch / "empty") + "/'", scratch).first, 0) << "an empty folder is fine";
  EXPECT_EQ(nlohmann::json::parse(ReadText(scratch / "empty/project.json"))["productName"], "empty");
}

// The project's releaseKey is the key the demo's app trusts; the demo signs with its private half.
TEST(NewProject, ProjectReleaseKeyIsWhatTheSignedDemoBootsWith) {
  TempDir scratch{"hotshell-new"};
  const std::string game = scratch / "game";
  ASSERT_EQ(Said("new '" + game + "'", scratch).first, 0);
  ASSERT_EQ(Said("keygen --out '" + game + "/keys'", scratch).first, 0);
  ASSERT_EQ(Said("keygen --out '" + (scratch / "other") + "'", scratch).first, 0);
  MergeProject(game, {{"releaseKey", "keys/release-key.pub"}});
  const std::string demo = "demo --headless --linger 0.2 --signed --project '" + game + "'";

  const auto [signedRc, log] = Said(demo + " --sign-key '" + game + "/keys/release-key.pem'", scratch);
  EXPECT_EQ(signedRc, 0) << log;
  const std::string publicKey = ReadText(game + "/keys/release-key.pub").substr(0, 64);
  EXPECT_NE(log.find("the app's releaseKey is " + publicKey + ", project.json's"), std::string::npos) << log;
  EXPECT_NE(log.find("second boot: the game root started"), std::string::npos) << log;
  EXPECT_NE(log.find("refused as it should be"), std::string::npos) << "a tampered image is still refused: " << log;

  struct Case {
    const char* what;
    std::string args;
    std::string said;
  };
  const Case refused[] = {
      {"no private key", "", "project.json names a releaseKey: give its private key with --sign-key"},
      {"another key's private half", " --sign-key '" + (scratch / "other/release-key.pem") + "'",
       "is not the private key of project.json's releaseKey " + publicKey},
  };
  for (const Case& c : refused) {
    const auto [rc, text] = Said(demo + c.args, scratch);
    EXPECT_EQ(rc, 1) << c.what << ": " << text;
    EXPECT_NE(text.find(c.said), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(text.find("the game root started"), std::string::npos) << c.what;
  }

  // check names a releaseKey that is no key, or a file outside the project (read from nowhere else).
  const std::pair<std::string, std::string> bad[] = {
      {"keys/missing.pub", "project.json: releaseKey: \"keys/missing.pub\" is neither"},
      {"../other/release-key.pub", "project.json: releaseKey: \"../other/release-key.pub\" is not a path inside"},
      {std::string(64, '0'), "is not a usable Ed25519 public key"},
  };
  for (const auto& [key, said] : bad) {
    MergeProject(game, {{"releaseKey", key}});
    const auto [checked, findings] = RunCommand("check '" + game + "'", scratch / "err.txt");
    EXPECT_EQ(checked, 1) << key;
    EXPECT_NE(findings.find(said), std::string::npos) << findings;
  }
}

// By hand, as a release goes out: a release signed for the project's key names the project's own
// app, which run --project boots as.
TEST(NewProject, RunProjectBootsTheProjectsSignedReleaseByHand) {
  TempDir scratch{"hotshell-new"};
  const std::string game = scratch / "game", out = scratch / "out";
  ASSERT_EQ(Said("new '" + game + "' --name Pinecone", scratch).first, 0);
  ASSERT_EQ(Said("keygen --out '" + (scratch / "keys") + "'", scratch).first, 0);
  MergeProject(game, {{"releaseKey", ReadText(scratch / "keys/release-key.pub").substr(0, 64)}});
  sfs::create_directories(out + "/cdn");
  app::StaticServer server(out + "/cdn", 0);
  const auto [published, publishLog] = Said("publish '" + game + "' --out '" + out + "' --base-url " +
                                                server.BaseUrl() + " --sign-key '" + (scratch / "keys/release-key.pem") + "'",
                                            scratch);
  ASSERT_EQ(published, 0) << publishLog;
  EXPECT_NE(ReadText(out + "/cdn/Pinecone_android_1/GameConf/release.json").find("My Studio/Pinecone"), std::string::npos)
      << "the release names the project's app";
  server.Start();
  const auto [ran, log] = Said("run --headless --expect-game --seconds 20 --until-log 'the game starts' --project '" +
                                   game + "' --cdn " + server.BaseUrl() + "Pinecone_android_1/ --package '" + out +
                                   "/package' --data '" + (scratch / "data") + "'",
                               scratch);
  EXPECT_EQ(ran, 0) << log;
  EXPECT_NE(log.find("Pinecone: the game starts with 0 taps"), std::string::npos) << log;
}

}  // namespace
}  // namespace hotshell::testing
