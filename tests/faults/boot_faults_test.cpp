// The boot against a faulty CDN: one table of file kinds × faults. Each row boots the real
// hotshell binary with a fresh data folder while the CDN serves one file faultily, and checks
// that it does not crash, that the boot reacts as it must (restart, stop, or go on without the
// file), that the data folder holds nothing damaged, that a fault-free boot on the same folder
// then reaches the game, and that neither boot's memory ran away.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faults/boot_harness.h"
#include "services/codec.h"
#include "support/refusing_port.h"

namespace hotshell::testing {
namespace {

using namespace std::chrono_literals;

// [SECTION] Kinds, faults, reactions

enum class Reaction {
  Restart,   // the fault lasts, so the boot restarts and never reaches the game
  Stop,      // the sequence stops where the file was needed: no restart, no game
  Continue,  // the boot goes on without the file and reaches the game
  Recover,   // restarts, then reaches the game in the same run (the fault comes and goes)
};

const char* NameOf(Reaction r) {
  switch (r) {
    case Reaction::Restart: return "restart";
    case Reaction::Stop: return "stop";
    case Reaction::Continue: return "continue";
    case Reaction::Recover: return "recover";
  }
  return "?";
}

struct Kind {
  const char* name;
  std::string path;       // relative to the CDN folder, as requested
  Reaction onFailedFetch; // what a fetch that fails does (the boot's failure table)
  Reaction onBadBytes;    // what bytes that arrive whole but are not the file do
  const char* stage;      // the stage a stop leaves the boot in
  const char* stopLine;   // the log line of a stop after a failed fetch, and after bad bytes ("": none)
  const char* badBytesStopLine;
};

const Kind kConfiguration{"configuration", "GameConf/hotUpdateConf.json", Reaction::Restart, Reaction::Restart, "", "",
                          ""};
const Kind kManifest{"manifest", "HotUpdate/dll_1.0.1.json", Reaction::Restart, Reaction::Restart, "", "", ""};
const Kind kMetadata{"metadata", "HotUpdate/1.0.1_Hotshell.Engine.UI.dll.bytes", Reaction::Restart,
                     Reaction::Restart, "", "", ""};
const Kind kCode{"code", "/HotUpdate/1.0.1_MainCode.dll.bytes", Reaction::Restart, Reaction::Restart, "", "", ""};
// A failed download restarts; so do bytes that arrive whole but are not the archive, since the
// manifest lists its digest.
const Kind kBaseArchive{"base_archive", "AssetBundles/Android/1.0.1/base.bundle", Reaction::Restart, Reaction::Restart,
                        "LoadGame", "", ""};
const Kind kBackground{"background", "StreamingAssets/kiln_bg.png", Reaction::Continue, Reaction::Continue, "", "", ""};
const Kind kLogo{"logo", "StreamingAssets/game_logo.png", Reaction::Continue, Reaction::Continue, "", "", ""};

const RefusingPort& Refusing() {
  static const RefusingPort port;
  return port;
}

// How a fault is made for a rig: most are a Fault on the file's path; some change what the CDN holds.
using Inject = std::function<void(BootRig&, const Kind&)>;

Inject Serve(Fault fault) {
  return [fault](BootRig& rig, const Kind& kind) { rig.cdn().SetFault(rig.PathOf(kind.path), fault); };
}
Inject Holds(std::function<std::string(const std::string&)> body) { return Serve(Fault::Body(std::move(body))); }

struct FaultCase {
  const char* name;
  Inject inject;
  bool badBytes;  // arrives whole (a 200) but is not the file: the kind's onBadBytes applies
  bool slow;      // the deadlines must cut it: the run needs a few seconds
};

std::string Flipped(std::string bytes, size_t at) {
  if (!bytes.empty()) bytes[at % bytes.size()] ^= 0x5A;
  return bytes;
}

// The faults, each tagged with the kinds it is meaningful for below.
const FaultCase k404{"404", Serve(Fault::Status(404)), false, false};
const FaultCase k500{"500", Serve(Fault::Status(500)), false, false};
const FaultCase k503{"503", Serve(Fault::Status(503)), false, false};
const FaultCase kRefused{"refused", Serve(Fault::RedirectTo(Refusing().Url("gone"))), false, false};
const FaultCase kReset{"reset_after_10", Serve(Fault::ResetAfter(10)), false, false};
const FaultCase kClosed{"closed_without_reply", Serve(Fault::CloseWithoutReply()), false, false};
const FaultCase kStall{"stall", Serve(Fault::StallAfter(10)), false, true};
const FaultCase kTrickle{"trickle", Serve(Fault::Trickle(10, 100ms)), false, true};
const FaultCase kTruncated{"truncated", Holds([](const std::string& b) { return b.substr(0, b.size() / 2); }), true,
                           false};
const FaultCase kShortLength{"short_content_length",
                             [](BootRig& rig, const Kind& kind) {
                               const size_t size = rig.Bytes(kind.path).size();
                               rig.cdn().SetFault(rig.PathOf(kind.path), Fault::AnnouncedLength(size / 2));
                             },
                             true, false};
const FaultCase kLongLength{"long_content_length",
                            [](BootRig& rig, const Kind& kind) {
                              const size_t size = rig.Bytes(kind.path).size();
                              rig.cdn().SetFault(rig.PathOf(kind.path), Fault::AnnouncedLength(size + 100));
                            },
                            false, false};
const FaultCase kRedirectLoop{"redirect_loop",
                              [](BootRig& rig, const Kind& kind) {
                                rig.cdn().SetFault(rig.PathOf(kind.path), Fault::RedirectTo(rig.PathOf(kind.path)));
                              },
                              false, false};
const FaultCase kEmpty{"empty_body", Holds([](const std::string&) { return std::string(); }), true, false};
const FaultCase kHtml{"html_200",
                      [](BootRig& rig, const Kind& kind) {
                        Fault f = Fault::Body([](const std::string&) {
                          return std::string("<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>\n");
                        });
                        f.contentType = "text/html";
                        rig.cdn().SetFault(rig.PathOf(kind.path), f);
                      },
                      true, false};
// The right bytes under a wrong type: texts ignore it, bytes are bytes. The reaction is Continue.
const FaultCase kWrongType{"wrong_type", Serve(Fault::ContentType("text/html; charset=iso-8859-1")), false, false};
const FaultCase kDeepNesting{"deep_nesting",
                             Holds([](const std::string&) { return std::string(200000, '[') + std::string(200000, ']'); }),
                             true, false};
// The right bytes gzipped by an edge on its own (Content-Encoding the device never asked for):
// texts are inflated and go on; images are taken as sent, so their digest tells.
const FaultCase kGzipEncoded{"gzip_content_encoding",
                             [](BootRig& rig, const Kind& kind) {
                               Fault f = Fault::Body([](const std::string& b) {
                                 const Bytes packed = codec::GzipDeflate(ByteView(
                                     reinterpret_cast<const uint8_t*>(b.data()), b.size()));
                                 return std::string(packed.begin(), packed.end());
                               });
                               f.headers.emplace_back("Content-Encoding", "gzip");
                               rig.cdn().SetFault(rig.PathOf(kind.path), f);
                             },
                             true, false};
const FaultCase kHugeAnnounced{"huge_announced", Serve(Fault::Endless(4ull << 30, true)), false, false};
const FaultCase kHugeChunked{"huge_chunked", Serve(Fault::Endless(4ull << 30, false)), false, false};
const FaultCase kChanging{"changing_body", Serve(Fault::Changing()), true, false};
// gzip envelopes: damaged inside the deflate stream, cut before the trailer, a trailer that lies.
const FaultCase kGzipCorrupt{"gzip_corrupt", Holds([](const std::string& b) { return Flipped(Flipped(b, b.size() / 2), b.size() / 3); }),
                             true, false};
const FaultCase kGzipTruncated{"gzip_truncated", Holds([](const std::string& b) { return b.substr(0, b.size() - 6); }),
                               true, false};
const FaultCase kGzipTrailer{"gzip_lying_trailer", Holds([](const std::string& b) { return Flipped(b, b.size() - 4); }),
                             true, false};
// Another image's bytes, well formed: only the digest tells.
const FaultCase kWrongDigest{"wrong_digest",
                             [](BootRig& rig, const Kind& kind) {
                               const std::string other = rig.Bytes(kind.path == kCode.path
                                                                       ? "/HotUpdate/1.0.1_Kiln.Core.dll.bytes"
                                                                       : "/HotUpdate/1.0.1_MainCode.dll.bytes");
                               rig.cdn().SetFault(rig.PathOf(kind.path), Fault::Body([other](const std::string&) { return other; }));
                             },
                             true, false};

Reaction Expected(const Kind& kind, const FaultCase& fault) {
  if (fault.name == std::string("wrong_type")) return Reaction::Continue;
  if (fault.name == std::string("changing_body")) return Reaction::Recover;
  if (fault.name == std::string("gzip_content_encoding") && (&kind == &kConfiguration || &kind == &kManifest))
    return Reaction::Continue;
  return fault.badBytes ? kind.onBadBytes : kind.onFailedFetch;
}

// The meaningful pairs. Status codes share one code path: all three on the configuration, 404
// elsewhere. Deep nesting is for the JSON documents; gzip damage, a changing body and a wrong
// digest for the images that carry a digest; a short Content-Length for whatever is parsed or
// checked (a cut image or logo is only "not an image"); the logo is not cached, so what it
// tests is that no failure of it holds the boot.
struct Row {
  const Kind* kind;
  const FaultCase* fault;
};

std::vector<Row> RowsOf(const Kind& kind, std::initializer_list<const FaultCase*> faults) {
  std::vector<Row> rows;
  for (const FaultCase* f : faults) rows.push_back({&kind, f});
  return rows;
}

// [SECTION] One row

struct RowResult {
  std::string name;
  std::vector<std::string> failures;
};

// What a fault may add to the peak of a fault-free boot (about 40 MiB). Under the address
// sanitizer freed memory waits in its quarantine (up to 256 MiB) and counts as resident.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryHeadroomKiB = (256 + 256) * 1024;
#else
constexpr long kMemoryHeadroomKiB = 256 * 1024;
#endif

long MemoryBoundKiB() {
  static const long bound = [] {
    BootRig rig(Releases::Get().v1);
    return rig.Boot({}).child.maxRssKiB + kMemoryHeadroomKiB;
  }();
  return bound;
}

void CheckChild(const ChildResult& child, const std::string& which, std::vector<std::string>& failures) {
  if (child.signal != 0 || child.exitCode != 0 || child.overran)
    failures.push_back(which + " ended badly: " + child.Describe());
  if (child.maxRssKiB > MemoryBoundKiB())
    failures.push_back(which + " took more than " + std::to_string(MemoryBoundKiB() / 1024) +
                       " MiB: " + child.Describe());
}

// The last lines of a boot's log, for a failure message.
std::string LogTail(const BootOutcome& boot) {
  size_t from = boot.log.size();
  for (int lines = 0; lines < 4 && from > 0; ++lines) from = boot.log.rfind('\n', from - 2);
  return boot.log.substr(from == std::string::npos ? 0 : from);
}

RowResult RunRow(const Row& row) {
  RowResult result{std::string(row.kind->name) + " × " + row.fault->name, {}};
  auto& failures = result.failures;
  const Reaction reaction = Expected(*row.kind, *row.fault);
  BootRig rig(Releases::Get().v1);
  row.fault->inject(rig, *row.kind);

  // Each run ends on the line that shows its reaction; the bounds are for a loaded machine.
  BootOptions faulted;
  switch (reaction) {
    case Reaction::Restart:
      // The fourth restart in a row is the first to wait: by then the loop is plain. A stall
      // costs a deadline per attempt, so such a run may end on its bound after fewer.
      faulted.untilLog = "LoadDll restart 4 in a row";
      faulted.seconds = row.fault->slow ? 8 : 15;
      break;
    case Reaction::Stop:
      faulted.untilLog = row.fault->badBytes ? row.kind->badBytesStopLine : row.kind->stopLine;
      faulted.seconds = faulted.untilLog.empty() ? 6 : 15;
      break;
    case Reaction::Continue:
    case Reaction::Recover:
      faulted.seconds = 20;
      break;
  }
  const BootOutcome boot = rig.Boot(faulted);
  CheckChild(boot.child, "the faulted boot", failures);
  const size_t restarts = boot.Count("restart");
  const bool started = boot.Count("game_started") > 0;
  const std::string seen = std::to_string(restarts) + " restarts, game " + (started ? "started" : "not started") +
                           ", last stage " + boot.LastStage();
  switch (reaction) {
    case Reaction::Restart:
      if (restarts == 0 || started) failures.push_back("expected restarts and no game: " + seen);
      break;
    case Reaction::Stop: {
      // A failed fetch says why; an archive that does not open ends its routine without a word.
      const bool errorLine = boot.Logged("\"level\":\"error\"") || (row.kind == &kBaseArchive && row.fault->badBytes);
      if (restarts != 0 || started || boot.LastStage() != row.kind->stage || !errorLine)
        failures.push_back(std::string("expected a stop in ") + row.kind->stage + " with an error line: " + seen);
      break;
    }
    case Reaction::Continue:
      if (restarts != 0 || !boot.GameReady())
        failures.push_back("expected the game without a restart: " + seen + "; the log ends: " + LogTail(boot));
      break;
    case Reaction::Recover:
      if (restarts == 0 || !boot.GameReady()) failures.push_back("expected a restart, then the game: " + seen);
      break;
  }
  const bool reachedGame = boot.GameReady();
  for (const std::string& p : CheckDataFolder(rig.data(), reachedGame, false)) failures.push_back("after the fault: " + p);

  rig.cdn().ClearFaults();
  const BootOutcome again = rig.Boot({});
  CheckChild(again.child, "the fault-free boot", failures);
  if (!again.GameReady()) failures.push_back("the fault-free boot did not reach the game, last stage " + again.LastStage());
  for (const std::string& p : CheckDataFolder(rig.data(), true, false)) failures.push_back("after the fault-free boot: " + p);
  if (!failures.empty()) failures.insert(failures.begin(), std::string("expected: ") + NameOf(reaction));
  return result;
}

// Rows run as parallel child processes, a few at a time: most of a row is waiting for a deadline.
void RunTable(const std::vector<Row>& rows) {
  MemoryBoundKiB();  // measured on an idle machine, before the rows
  constexpr size_t kAtOnce = 6;
  std::vector<RowResult> results(rows.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < std::min(kAtOnce, rows.size()); ++w)
    workers.emplace_back([&] {
      for (size_t i = next++; i < rows.size(); i = next++) results[i] = RunRow(rows[i]);
    });
  for (std::thread& t : workers) t.join();
  for (const RowResult& r : results) {
    std::string text;
    for (const std::string& f : r.failures) text += "\n  " + f;
    EXPECT_TRUE(r.failures.empty()) << r.name << text;
  }
}

// [SECTION] The table, one case per kind

TEST(BootFaults, Configuration) {
  RunTable(RowsOf(kConfiguration, {&k404, &k500, &k503, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated,
                                   &kShortLength, &kLongLength, &kRedirectLoop, &kEmpty, &kHtml, &kWrongType,
                                   &kDeepNesting, &kHugeAnnounced, &kHugeChunked, &kGzipEncoded}));
}

TEST(BootFaults, Manifest) {
  RunTable(RowsOf(kManifest, {&k404, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kShortLength,
                              &kLongLength, &kRedirectLoop, &kEmpty, &kHtml, &kWrongType, &kDeepNesting, &kHugeChunked,
                              &kGzipEncoded}));
}

TEST(BootFaults, MetadataImage) {
  RunTable(RowsOf(kMetadata, {&k404, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kShortLength, &kLongLength,
                              &kEmpty, &kHtml, &kWrongType, &kHugeChunked, &kChanging, &kGzipCorrupt, &kGzipTruncated,
                              &kGzipTrailer, &kWrongDigest, &kGzipEncoded}));
}

TEST(BootFaults, CodeImage) {
  RunTable(RowsOf(kCode, {&k404, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kShortLength,
                          &kLongLength, &kRedirectLoop, &kEmpty, &kHtml, &kWrongType, &kHugeAnnounced, &kHugeChunked,
                          &kChanging, &kGzipCorrupt, &kGzipTruncated, &kGzipTrailer, &kWrongDigest}));
}

TEST(BootFaults, BaseArchive) {
  RunTable(RowsOf(kBaseArchive, {&k404, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kShortLength,
                                 &kLongLength, &kRedirectLoop, &kEmpty, &kHtml, &kWrongType, &kHugeAnnounced,
                                 &kHugeChunked}));
}

TEST(BootFaults, Background) {
  RunTable(RowsOf(kBackground, {&k404, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kShortLength,
                                &kEmpty, &kHtml, &kWrongType, &kHugeChunked}));
}

TEST(BootFaults, Logo) {
  RunTable(RowsOf(kLogo, {&k404, &kRefused, &kReset, &kClosed, &kStall, &kTrickle, &kTruncated, &kHtml, &kHugeChunked}));
}

// A release whose manifest names a wrong digest for the main code image: every device restarts
// on it. The CDN then rolls back to the release before, and the boot on the same folder reaches
// the game from it.
TEST(BootFaults, RollbackAfterABadRelease) {
  BootRig rig(Releases::Get().v1);
  ASSERT_TRUE(rig.Boot({}).GameReady());
  rig.ServeRelease(Releases::Get().v2);
  const std::string manifest = rig.Bytes("HotUpdate/dll_1.0.2.json");
  nlohmann::json parsed = nlohmann::json::parse(manifest);
  parsed[kMainImage] = std::string(32, '0');
  rig.Put("HotUpdate/dll_1.0.2.json", parsed.dump());
  BootOptions restarting;
  restarting.seconds = 4;
  restarting.untilLog = "LoadDll restart 4 in a row";
  const BootOutcome bad = rig.Boot(restarting);
  std::vector<std::string> failures;
  CheckChild(bad.child, "the bad release's boot", failures);
  EXPECT_GT(bad.Count("restart"), 0u);
  EXPECT_EQ(bad.Count("game_started"), 0u);
  EXPECT_TRUE(bad.Logged("LoadAssemblyCSharp Error Name:MainCode.dll.bytes")) << bad.log;
  for (const std::string& p : CheckDataFolder(rig.data(), false, false)) failures.push_back("after the bad release: " + p);

  rig.ServeRelease(Releases::Get().v1);
  const BootOutcome back = rig.Boot({});
  CheckChild(back.child, "the boot after the rollback", failures);
  EXPECT_TRUE(back.Logged("Kiln: game ready (version 1.0.1 from the CDN)")) << back.log;
  for (const std::string& p : CheckDataFolder(rig.data(), true, false)) failures.push_back("after the rollback: " + p);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace hotshell::testing
