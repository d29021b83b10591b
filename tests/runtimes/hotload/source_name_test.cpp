// Errors of a published code image name the source file it came from as well as the image.
#include "runtimes/hotload/fixture.h"

namespace hotshell::testing {
namespace {

using SourceNameTest = HotloadTest;

// Fail sits on the third line of this text, which is where the ":3:" in the expected errors comes
// from. Text put in front of it would shift that number.
const std::string kSource =
    "local module = ...\n"
    "local Paths = module:Type(\"Kiln.AssetBundleManager\")\n"
    "function Paths.Fail() error(\"no path today\") end";  // no final newline: the name still gets a line

// Invokes Fail and returns the text of the ScriptError it raises. If the call raises nothing, the
// result is "<no error>", which matches no expected text.
std::string FailureOf(const Bytes& image) {
  // The load stands outside the try block, so an image that fails to load ends the test with its
  // own exception and is not mistaken for the error of Fail.
  const auto loaded = hotload::Runtime::Main().LoadCodeImage(image, "MainCode.dll");
  try {
    loaded->FindType("Kiln.AssetBundleManager")->FindMethod("Fail")->Invoke(nullptr, {});
  } catch (const ScriptError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_F(SourceNameTest, ARunTimeErrorNamesTheImageAndItsSourceFileAtTheSourceLine) {
  struct Case {
    const char* what;
    Bytes image;
    std::string error;
  };
  const Bytes plain(kSource.begin(), kSource.end());
  // The space in "a file.lua" is what keeps this name from being used.
  const std::string taken = kSource + "\n--# source: code/a file.lua\n";
  const std::string early = kSource + "\n--# source: code/Paths.lua\nlocal x = 1\n";
  const Case cases[] = {
      {"published from a file", hotload::WithSourceName(View(kSource), "code/Paths.lua"),
       "MainCode.dll: code/Paths.lua:3: no path today"},
      {"no source line", plain, "MainCode.dll:3: no path today"},
      {"a name that is not a plain path", Bytes(taken.begin(), taken.end()), "MainCode.dll:3: no path today"},
      {"a source line that is not the last", Bytes(early.begin(), early.end()), "MainCode.dll:3: no path today"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.image), c.error) << c.what;
}

}  // namespace
}  // namespace hotshell::testing
