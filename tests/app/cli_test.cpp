// The command line: usage errors name what is wrong and exit 2, before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/base_url.h"
#include "app/command.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

// Each case starts the real executable through a shell and must meet three conditions: exit code
// 2, the expected text on stderr, and no trace of a game start.
TEST(Cli, UsageErrorsSayWhatIsWrong) {
  TempDir root{"hotshell-cli"};
  // The arguments reach the shell unescaped, so paths in them carry their own single quotes. The
  // message is matched as a substring, so a case may give only the part that matters.
  struct Case {
    std::string arguments;
    std::string message;
  };
  // The sizes probe both ends of the range: 0x1080 has a side below 1, 9000x1080 one above 8192,
  // and 2400x1080px has valid numbers but trailing letters.
  const Case cases[] = {
      {"--bogus", "The following argument was not expected: --bogus"},
      {"frobnicate", "The following argument was not expected: frobnicate"},
      {"", "a command is required: run, publish, rollout, keygen, check, serve, report, demo, metadata or new"},
      {"run --frames -1", "--frames: -1 is not 0 or more"},
      {"run --crash-after-write 0", "--crash-after-write: 0 is not at least 1"},
      {"run --seconds soon", "--seconds: \"soon\" is not a number"},
      {"demo --timeout 0", "--timeout: 0 is not more than 0"},
      {"run --screenshot '" + root.path() + "/missing/shot.png'", "--screenshot: cannot write"},
      {"run --trace '" + root.path() + "/missing/t.jsonl'", "no folder " + root.path() + "/missing"},
      {"run --log-jsonl '" + root.path() + "'", "is a folder"},
      {"run --package '" + root.path() + "/notes.txt'", "--package: " + root.path() + "/notes.txt is a file but not a .zip"},
      {"run --screen 2400", "--screen: \"2400\" is not WIDTHxHEIGHT with each side 1 to 8192"},
      {"run --screen 0x1080", "--screen: \"0x1080\" is not WIDTHxHEIGHT"},
      {"run --screen 2400x1080px", "is not WIDTHxHEIGHT"},
      {"run --screen 9000x1080", "is not WIDTHxHEIGHT"},
      {"run --cdn notaurl", "--cdn: \"notaurl\" is not a base URL: it has no scheme"},
      {"publish '" + root.path() + "' --out '" + root.path() + "' --base-url ftp://host/", "the scheme must be"},
      {"publish '" + root.path() + "' --out '" + root.path() + "' --patch-from '" + root.path() + "'",
       "--patch-from requires --sign-key"},
      {"publish '" + root.path() + "' --out '" + root.path() + "' --rollout 10", "--rollout requires --sign-key"},
      {"rollout '" + root.path() + "' --sign-key '" + root.path() + "/notes.txt'", "say one change: --percent P, --complete or --halt"},
      {"rollout '" + root.path() + "' --sign-key '" + root.path() + "/notes.txt' --percent 5 --halt", "excludes --halt"},
      {"rollout '" + root.path() + "' --sign-key '" + root.path() + "/notes.txt' --percent 101", "not in range"},
  };
  // Must be written before the loop: the --package case expects the complaint about a file that
  // exists but is no .zip, and the rollout cases name it as their key.
  root.Write("notes.txt", "not a zip");
  for (const Case& c : cases) {
    // All cases share err.txt; the shell's redirection truncates it at each run, so the text read
    // back belongs to this case alone. A run ended by a signal gives -1 and cannot pass for a 2.
    const auto [code, err] = RunCommand(c.arguments, root / "err.txt");
    EXPECT_EQ(code, 2) << c.arguments << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.arguments << ": " << err;
    EXPECT_EQ(err.find("LoadDll Start Game"), std::string::npos) << c.arguments << ": nothing ran";
  }
}

TEST(Cli, ABareZipPackageOpensAsTheZipsRoot) {
  TempDir root{"hotshell-cli"};
  const std::string zip = root / "app.zip";
  // The archive holds the single entry Android/x. Without python3 the command's status is not 0
  // and the test stops here, as the run below needs the file.
  ASSERT_EQ(std::system(("python3 -c \"import zipfile; zipfile.ZipFile('" + zip + "','w').writestr('Android/x', 'x')\"").c_str()), 0);
  const auto [code, err] = RunCommand("run --package '" + zip + "' --data '" + (root / "data") + "' --frames 1 --log-jsonl '" +
                                          (root / "log.jsonl") + "'",
                                      root / "err.txt");
  EXPECT_EQ(code, 0) << err;
  std::ifstream in(root / "log.jsonl");
  // The extra parentheses round the first iterator keep this a variable; without them it would
  // declare a function.
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Matching on through ", data " pins the whole package text: the zip's path, then "!" and
  // nothing more.
  EXPECT_NE(log.find(", package " + zip + "!, data "), std::string::npos) << log;
}

TEST(Cli, ABaseUrlGetsItsFinalSlashAndANotice) {
  // For a URL that is not valid, `used` and `notice` are placeholders: the loop moves on before
  // comparing them.
  struct Case {
    std::string url, used;
    bool notice;
    bool valid;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18707", "http://127.0.0.1:18707/", true, true},
      {"http://host/Folder", "http://host/Folder/", true, true},
      {"https://cdn.example/Kiln_1/", "https://cdn.example/Kiln_1/", false, true},
      {"file:///srv/cdn", "file:///srv/cdn/", true, true},
      {"notaurl", "", false, false},
      {"http://", "", false, false},
      {"http://:80/x/", "", false, false},
      {"gopher://host/", "", false, false},
      {"http://host/a b/", "", false, false},
  };
  for (const Case& c : cases) {
    if (!c.valid) {
      EXPECT_THROW(app::CheckBaseUrl("--cdn", c.url), std::invalid_argument) << c.url;
      continue;
    }
    const app::BaseUrl checked = app::CheckBaseUrl("--cdn", c.url);
    EXPECT_EQ(checked.url, c.used) << c.url;
    EXPECT_EQ(!checked.notice.empty(), c.notice) << c.url;
  }
  // The notice reaches the user, and the run goes on with the slash.
  TempDir root{"hotshell-cli"};
  // The test starts no server at this address, yet the run must still end with 0 after its one
  // frame.
  const auto [code, err] = RunCommand("run --headless --frames 1 --data '" + root.path() + "' --cdn http://127.0.0.1:9/Folder",
                                      root / "err.txt");
  EXPECT_EQ(code, 0) << err;
  EXPECT_NE(err.find("--cdn: added the missing final slash: http://127.0.0.1:9/Folder/"), std::string::npos) << err;
}

TEST(Cli, EachAppHasADataFolderOfItsOwn) {
  TempDir root{"hotshell-cli"};
  // `folder` is relative to hotshell/ under the data home that the command is given.
  struct Case {
    std::string company, product, folder;
  };
  // A slash inside a name becomes "_", so "../.." turns into ".._.."; a name that is just ".." or
  // "." becomes "_", as it would otherwise step up or vanish from the path.
  const Case cases[] = {
      {"Hotshell Team", "Kiln Demo", "Hotshell Team/Kiln Demo"},
      {"Hotshell Team", "Glaze", "Hotshell Team/Glaze"},
      {"../..", "a/b", ".._../a_b"}, {"..", ".", "_../_."},  // names from app.json stay one folder each
  };
  for (const Case& c : cases) {
    // The prefix makes even "." an ordinary folder name, "res-."; "a/b" simply gives a nested
    // folder.
    const std::string resources = root / ("res-" + c.product);
    // A scene without objects is enough for the run to succeed; the last test leaves this file out
    // to make its run fail.
    root.Write("res-" + c.product + "/Start_HotFix.scene", R"({"objects": []})");
    root.Write("res-" + c.product + "/app.json", nlohmann::json{{"productName", c.product}, {"version", "1.0.0"},
                                                                {"companyName", c.company}}.dump());
    // There is no --data here, so the run has to derive the folder itself. Setting XDG_DATA_HOME
    // keeps it inside the temporary folder, and the test never creates it, so finding the
    // directory later shows the run made it.
    const auto [code, err] = RunCommand("run --headless --frames 1 --resources '" + resources + "'", root / "err.txt",
                                        "XDG_DATA_HOME='" + (root / "xdg") + "'");
    EXPECT_EQ(code, 0) << c.product << ": " << err;
    const std::string folder = root / ("xdg/hotshell/" + c.folder);
    // The newline ends the match, so a longer path that merely starts with the folder does not
    // pass.
    EXPECT_NE(err.find(", data " + folder + "\n"), std::string::npos) << c.product << ": " << err;
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  }
}

// A run that fails after the engine started: the failure is an exception entry in the log file
// and on stderr after the lines before it, and the engine is shut down.
TEST(Cli, AFailedRunLogsItsFailureAndShutsDown) {
  TempDir root{"hotshell-cli"};
  // Only app.json is written; the missing Start_HotFix scene is what makes the run fail.
  root.Write("res/app.json", R"({"productName": "Kiln", "version": "1.0.0", "companyName": "Team"})");
  const auto [code, err] = RunCommand("run --headless --frames 3 --resources '" + (root / "res") + "' --data '" +
                                          (root / "data") + "' --log-jsonl '" + (root / "log.jsonl") + "'",
                                      root / "err.txt");
  // A failure while running gives 1, distinct from the 2 of a usage error.
  EXPECT_EQ(code, 1) << err;
  const size_t info = err.find("hotshell "), failure = err.find("[exception] ");
  ASSERT_NE(failure, std::string::npos) << err;
  // Also fails when the "hotshell " line is absent, since npos is larger than any position found.
  EXPECT_LT(info, failure) << err;
  // The search starts at the exception entry, so an earlier mention of the scene does not count.
  EXPECT_NE(err.find("Start_HotFix", failure), std::string::npos) << err;
  std::ifstream in(root / "log.jsonl");
  std::string last;
  // Keeps just the final line, so the checks below also fail if anything is logged after the
  // exception.
  for (std::string line; std::getline(in, line);) last = line;
  EXPECT_NE(last.find("\"level\":\"exception\""), std::string::npos) << "the last line: " << last;
  EXPECT_NE(last.find("Start_HotFix"), std::string::npos) << last;
}

}  // namespace
}  // namespace hotshell::testing
