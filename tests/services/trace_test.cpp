/*
 * Checks that a trace file stays parseable JSON when an event carries NaN, infinities or text that
 * needs escaping, and that the event gets its frame and time beside its own fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/clock.h"
#include "services/trace.h"
#include "support/temp_dir.h"
#include "support/trace_reader.h"

namespace hotshell::trace {
namespace {

using hotshell::testing::TempDir;
using hotshell::testing::TraceReader;

TEST(Trace, EveryLineIsJsonEvenForNumbersJsonCannotHold) {
  TempDir dir;
  const std::string file = dir / "trace.jsonl";
  // Read before Open and again after Close, so the event's t has to fall between the two.
  const double before = clock::SecondsSinceStartup();
  Open(file);
  SetFrame(7);
  Emit("numbers", {{"nan", std::nan("")},
                   {"inf", std::numeric_limits<double>::infinity()},
                   {"minus_inf", -std::numeric_limits<double>::infinity()},
                   {"fraction", 0.05},
                   {"count", 3},
                   {"text", "a\"b"},
                   {"flag", true}});
  Close();
  Emit("after_close");  // nothing is written once the file is closed
  const double after = clock::SecondsSinceStartup();

  const auto events = TraceReader(file).Events();
  ASSERT_EQ(events.size(), 1u);
  const nlohmann::json& e = events[0];
  EXPECT_EQ(e["event"], "numbers");
  EXPECT_EQ(e["frame"], 7);
  // e is const, so looking up a missing key cannot insert a null that would satisfy this check.
  for (const char* key : {"nan", "inf", "minus_inf"}) EXPECT_TRUE(e[key].is_null()) << key;
  // Comparing the dumped text catches a value that went through a float, which would print as
  // 0.05000000074505806.
  EXPECT_EQ(e["fraction"].dump(), "0.05");
  EXPECT_EQ(e["count"], 3);
  EXPECT_EQ(e["text"], "a\"b");
  EXPECT_EQ(e["flag"], true);
  // t is the start-up clock that the log and the engine's real time read as well.
  EXPECT_GE(e["t"].get<double>(), before - 1e-6);
  EXPECT_LE(e["t"].get<double>(), after + 1e-6);
}

}  // namespace
}  // namespace hotshell::trace
