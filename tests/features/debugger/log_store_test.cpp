// The console's store: the newest entries by count and by the bytes of their texts; positions stay.
#include <gtest/gtest.h>

#include <string>

#include "features/debugger/log_store.h"

namespace hotshell::testing {
namespace {

TEST(LogStore, KeepsTheNewestByCountAndByBytesAndPositionsStay) {
  const struct {
    const char* what;
    int64_t cap;
    size_t messageBytes;
    int appended;
    int64_t held;
  } cases[] = {
      {"under both caps", 10, 10, 5, 5},
      {"past the count", 3, 10, 5, 3},
      {"past the bytes (each text a little over 1 MiB)", 1000, size_t{1} << 20, 70, 63},
      {"one entry larger than the bytes cap stays", 10, size_t{65} << 20, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogStore store(c.cap);
    for (int i = 0; i < c.appended; ++i)
      store.Append(LogData("t", "Info", std::to_string(i) + std::string(c.messageBytes, 'x'), "", 0), 0);
    EXPECT_EQ(store.end() - store.begin(), c.held);
    EXPECT_EQ(store.dropped(), c.appended - c.held);
    EXPECT_LE(store.bytes(), std::max<int64_t>(LogStore::kMaxBytes, static_cast<int64_t>(c.messageBytes) + 8));
    EXPECT_EQ(store.at(store.end() - 1).message.substr(0, std::to_string(c.appended - 1).size()),
              std::to_string(c.appended - 1));
    EXPECT_FALSE(store.Holds(store.begin() - 1));
  }
  LogStore store(2);
  store.Append(LogData(1), 1);
  store.Clear();
  EXPECT_EQ(store.begin(), 0);
  EXPECT_EQ(store.end(), 0);
  EXPECT_EQ(store.bytes(), 0);
}

}  // namespace
}  // namespace hotshell::testing
