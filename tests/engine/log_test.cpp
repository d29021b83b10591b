// The log's sinks are buffered: info lines wait for the end of the frame, warnings and errors are
// written at once and take the lines before them along, in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/log.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where a line stands in a sink's output; npos when it is not there (yet).
size_t At(const std::string& text, const std::string& line) { return text.find(line); }

class LogSinks : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    _savedStderr = ::dup(2);
    std::FILE* f = std::fopen(stderrFile.c_str(), "w");
    ::dup2(::fileno(f), 2);
    std::fclose(f);
    Debug::EchoToStderr(true);
    Debug::OpenJsonl(jsonlFile);
  }
  void TearDown() override {
    Debug::CloseJsonl();
    Debug::EchoToStderr(false);
    ::dup2(_savedStderr, 2);
    ::close(_savedStderr);
    EngineTest::TearDown();
  }
  const std::string stderrFile = data / "stderr.txt";
  const std::string jsonlFile = data / "log.jsonl";

 private:
  int _savedStderr = -1;
};

// A message is cut past 64 KiB, at a UTF-8 boundary, saying how many bytes went.
TEST_F(LogSinks, AMessagePast64KiBIsCutSayingByHowMuch) {
  const std::string full(size_t{64} << 10, 'a');
  const struct {
    std::string message, logged;
  } cases[] = {
      {full, full},
      {full + "bcd", full + "\u2026(3 bytes cut)"},
      {full.substr(1) + "\u00e9x", full.substr(1) + "\u2026(3 bytes cut)"},  // é is not split
  };
  for (const auto& c : cases) {
    log.clear();
    Debug::Log(c.message);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].condition.size(), c.logged.size());
    EXPECT_TRUE(log[0].condition == c.logged) << log[0].condition.substr(65530);
  }
}

TEST_F(LogSinks, InfoWaitsForTheFrameAndWarningsAndErrorsGoAtOnce) {
  struct Sink {
    const char* name;
    std::string file;
  } sinks[] = {{"stderr", stderrFile}, {"jsonl", jsonlFile}};
  Debug::Log("first info");
  for (const Sink& s : sinks) EXPECT_EQ(At(ReadFile(s.file), "first info"), std::string::npos) << s.name;
  Debug::LogWarning("a warning");
  Debug::Log("second info");
  for (const Sink& s : sinks) {
    const std::string text = ReadFile(s.file);
    ASSERT_NE(At(text, "a warning"), std::string::npos) << s.name;
    EXPECT_LT(At(text, "first info"), At(text, "a warning")) << s.name << ": the info line before it comes first";
    EXPECT_EQ(At(text, "second info"), std::string::npos) << s.name;
  }
  engine.RunFrames(1);  // the frame's end writes what is pending
  Debug::LogError("an error");
  for (const Sink& s : sinks) {
    const std::string text = ReadFile(s.file);
    EXPECT_LT(At(text, "a warning"), At(text, "second info")) << s.name;
    EXPECT_LT(At(text, "second info"), At(text, "an error")) << s.name;
    EXPECT_NE(At(text, "an error"), std::string::npos) << s.name;
  }
  EXPECT_NE(At(ReadFile(stderrFile), "[error] an error"), std::string::npos);
}

}  // namespace
}  // namespace hotshell
