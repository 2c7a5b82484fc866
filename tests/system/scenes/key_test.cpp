// A key already waiting when an opening scene starts ends the show after
// the scene's first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "opening_machine.h"
#include "scenes/scenes.h"
#include "video/palette.h"

namespace opening_test {
namespace {

struct KeyCase {
  const char* name;
  void (*scene)();
  void (*handOver)();  // what the scene before leaves
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

void Nothing() {}
// The pixels cycle through 1..192 and are never 0: k = 191 gives 192, and k = 192 starts again at
// 1.
void DissolveLeftovers() {
  SetGradientPalette();
  for (int k = 0; k < 64000; ++k) ScreenBuf[k] = static_cast<std::uint8_t>(1 + k % 192);
}

class KeyOnEntryTest : public OpeningMachine, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOnEntryTest, EndsTheShowAfterTheFirstFrame) {
  GetParam().handOver();
  vm.PushKeystroke(AnyKey);

  // Must come before the exitCode check: RunScene stores the code only when the scene ends the
  // program, and until then it is -1.
  EXPECT_FALSE(RunScene(GetParam().scene));

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
  // An absolute count, so it also requires that neither InitDemo nor handOver flips.
  EXPECT_EQ(Flips(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OpeningScenes, KeyOnEntryTest,
                         ::testing::Values(KeyCase{"Dissolve", DissolveScene, Nothing},
                                           KeyCase{"Title", TitleScene, DissolveLeftovers},
                                           KeyCase{"ZoomOut", ZoomOutScene, DissolveLeftovers}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace opening_test
