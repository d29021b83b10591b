// The content store on a real folder: what it keeps, what it refuses to hand out, what it evicts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "features/launcher/content_store.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

class ContentStoreTest : public ::testing::Test {
 protected:
  // Keeps `bytes` and dates its last use `ageSeconds` back, so the order of use is not left to
  // the file system's clock resolution.
  std::string KeepAged(ContentStore& store, const Bytes& bytes, int ageSeconds) {
    const std::string digest = crypto::Sha256Hex(bytes);
    store.Keep(digest, bytes, {});
    sfs::last_write_time(store.folder() + "/" + digest,
                         sfs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    return digest;
  }
  bool Holds(const ContentStore& store, const std::string& digest) const {
    return sfs::exists(store.folder() + "/" + digest);
  }
  TempDir dir{"hotshell-store"};
};

TEST_F(ContentStoreTest, TakesOnlyAnEntryOfTheRightSizeAndDigest) {
  ContentStore store(dir / "store", 1 << 20);
  const Bytes bytes = Filled(4096, 7);
  const std::string digest = crypto::Sha256Hex(bytes);
  EXPECT_FALSE(store.Take(digest, 4096)) << "not held yet";
  store.Keep(digest, bytes, {});
  ASSERT_TRUE(store.Take(digest, 4096));
  EXPECT_EQ(*store.Take(digest, 4096), bytes);
  EXPECT_FALSE(store.Take(digest, 4095)) << "a size other than the release's";
  EXPECT_FALSE(Holds(store, digest)) << "a mismatched entry is dropped";

  Bytes damaged = bytes;
  damaged[100] ^= 1;
  fs::WriteAtomic(store.folder() + "/" + digest, damaged);
  EXPECT_FALSE(store.Take(digest, 4096));
  EXPECT_FALSE(Holds(store, digest));
  EXPECT_FALSE(store.Take("../escape", 4096)) << "only digests name entries";
}

TEST_F(ContentStoreTest, AKeptCopyOfTheSameBytesIsLinkedAndOutlivesTheCopy) {
  ContentStore store(dir / "store", 1 << 20);
  const Bytes bytes = Filled(4096, 9);
  const std::string digest = crypto::Sha256Hex(bytes);
  const std::string copy = dir / "store/release-1/base.bundle";
  fs::CreateFolders(dir / "store/release-1");
  fs::WriteAtomic(copy, bytes);
  fs::WriteAtomic(store.folder() + "/" + digest, Filled(10, 1));  // a stale entry under the name
  store.Keep(digest, bytes, {}, copy);
  EXPECT_TRUE(sfs::equivalent(copy, store.folder() + "/" + digest)) << "one file, two names";
  sfs::remove_all(dir / "store/release-1");  // the release's copies go (failed, or replaced)
  ASSERT_TRUE(store.Take(digest, 4096));
  EXPECT_EQ(*store.Take(digest, 4096), bytes);

  // A copy of another size, or none where it is said to be, is no copy: the bytes are written.
  const Bytes other = Filled(2048, 4);
  const std::string otherDigest = crypto::Sha256Hex(other);
  fs::WriteAtomic(dir / "short", Filled(2047, 4));
  for (const std::string& notACopy : {std::string(dir / "short"), std::string(dir / "missing")}) {
    store.Keep(otherDigest, other, {}, notACopy);
    ASSERT_TRUE(store.Take(otherDigest, 2048)) << notACopy;
    EXPECT_EQ(*store.Take(otherDigest, 2048), other);
  }
  EXPECT_FALSE(sfs::equivalent(dir / "short", store.folder() + "/" + otherDigest));
}

TEST_F(ContentStoreTest, EvictsTheLeastRecentlyUsedButNeverAPinnedEntry) {
  ContentStore store(dir / "store", 3500);
  const std::string used = KeepAged(store, Filled(1000, 1), 300);
  const std::string old = KeepAged(store, Filled(1000, 2), 200);
  const std::string pinned = KeepAged(store, Filled(1000, 3), 500);
  ASSERT_TRUE(store.Take(used, 1000));  // written first, but now the most recently used
  const Bytes newest = Filled(1500, 4);
  store.Keep(crypto::Sha256Hex(newest), newest, {pinned, crypto::Sha256Hex(newest)});
  // 4500 bytes over a 3500 budget: the least recently used unpinned entry goes; the even older
  // pinned one stays.
  EXPECT_FALSE(Holds(store, old));
  EXPECT_TRUE(Holds(store, pinned));
  EXPECT_TRUE(Holds(store, used));
  EXPECT_TRUE(Holds(store, crypto::Sha256Hex(newest)));
  EXPECT_EQ(store.TotalBytes(), 3500);
  // Pinned entries alone may exceed the budget: they stay, everything else goes.
  const Bytes big = Filled(5000, 5);
  store.Keep(crypto::Sha256Hex(big), big, {pinned, crypto::Sha256Hex(big)});
  EXPECT_TRUE(Holds(store, pinned));
  EXPECT_TRUE(Holds(store, crypto::Sha256Hex(big)));
  EXPECT_FALSE(Holds(store, used));
  EXPECT_EQ(store.TotalBytes(), 6000);
}

TEST_F(ContentStoreTest, OpeningDropsWhatAKilledWriteLeftAndIgnoresStrangers) {
  dir.Write("store/.abc.tmp-1a2b-3-4c5d", "half");
  dir.Write("store/notes.txt", std::string(10000, 'x'));
  ContentStore store(dir / "store", 100);
  EXPECT_FALSE(sfs::exists(dir / "store/.abc.tmp-1a2b-3-4c5d"));
  EXPECT_EQ(store.TotalBytes(), 0);
  store.Evict({});
  EXPECT_TRUE(sfs::exists(dir / "store/notes.txt")) << "the store deletes only its own entries";
}

}  // namespace
}  // namespace hotshell::testing
