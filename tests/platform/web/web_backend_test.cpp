// The web backend's parts that do not need a browser: the retrace signal
// the page's status register shows, and which of the page's keys are
// keystrokes for the show.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/retrace_signal.h"
#include "platform/web/web_keys.h"

namespace {

using pc::RetraceActive;
using pc::RetracePeriod;
using pc::Time;

// One scripted read: its time and the bit it must return. A case's reads go to the same signal in
// order, so each expectation depends on the reads before it.
struct Read {
  Time t;
  bool retrace;
};

struct RetraceCase {
  const char* name;
  std::vector<Read> reads;
};

// Inside a pulse a read returns true however often it is repeated. Outside one it returns true
// only if a refresh began since the previous read, and that uses the refresh up: after a read at
// half a period, RetracePeriod + late gives true, and a repeat at the same time gives false.
TEST(RetraceSignal, ShowsThePcsPulseAndARetraceThatBeganSinceAReadWithout) {
  // Must stay below one period, so that RetracePeriod + late still comes before the refresh at 2 *
  // RetracePeriod.
  const Time late = RetraceActive + RetracePeriod / 5;  // well after a pulse has ended
  const RetraceCase cases[] = {
      {"reads in time see the pulse at the start of every refresh",
       {{0, true},
        {RetraceActive - 1, true},
        {RetraceActive, false},
        {RetracePeriod - 1, false},
        {RetracePeriod, true},
        {RetracePeriod + RetraceActive - 1, true},
        {RetracePeriod + RetraceActive, false}}},
      {"a wait for the retrace that comes back after the pulse still sees it, once",
       {{RetracePeriod / 2, false},
        {RetracePeriod + late, true},
        {RetracePeriod + late, false},
        {2 * RetracePeriod - 1, false},
        {2 * RetracePeriod, true}}},
      {"a wait for the end of a seen retrace is not held up by it",
       {{RetracePeriod + 1, true}, {RetracePeriod + late, false}, {2 * RetracePeriod + late, true}}},
      {"a retrace two refreshes on is seen too",
       {{RetracePeriod / 2, false}, {3 * RetracePeriod + late, true}, {3 * RetracePeriod + late + 1, false}}},
      {"no retrace since the last read: none is seen",
       {{RetraceActive, false}, {RetracePeriod / 2, false}, {RetracePeriod - 1, false}}},
      {"the first read sees only the pulse", {{late, false}, {RetracePeriod + late, true}}},
  };
  for (const RetraceCase& c : cases) {
    // Each case needs a new signal, since earlier reads affect later ones and the times start
    // again near 0.
    pc::web::RetraceSignal signal;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      // Read changes the signal, so it must run once per entry; EXPECT_EQ evaluates it once.
      EXPECT_EQ(signal.Read(c.reads[i].t), c.reads[i].retrace) << c.name << ", read " << i;
    }
  }
}

// USB usages, as the page names keys.
constexpr int UsageA = 4, UsageZ = 29, Usage1 = 30, UsageEnter = 40, UsageEscape = 41, UsageSpace = 44,
              UsageCapsLock = 57, UsageF1 = 58, UsageF11 = 68, UsageF12 = 69, UsagePrintScreen = 70,
              UsageScrollLock = 71, UsagePause = 72, UsageLeft = 80, UsageNumLock = 83, UsageKeypad5 = 93,
              UsageNonUsBackslash = 100, UsageApplication = 101, UsageLeftControl = 224, UsageLeftShift = 225,
              UsageLeftAlt = 226, UsageRightGui = 231;

TEST(WebKeys, OrdinaryKeysAreThoseThatReachTheBiosBufferButF11) {
  for (int usage : {UsageA, UsageZ, Usage1, UsageEnter, UsageEscape, UsageSpace, UsageF1, UsageF12, UsageLeft,
                    UsageKeypad5, UsageNonUsBackslash}) {
    EXPECT_TRUE(pc::web::IsOrdinaryKey(usage)) << usage;
  }
  // F11 toggles full screen; the rest put nothing in the PC's buffer.
  for (int usage : {0, 3, UsageCapsLock, UsageF11, UsagePrintScreen, UsageScrollLock, UsagePause, UsageNumLock,
                    UsageApplication, UsageLeftControl, UsageLeftShift, UsageLeftAlt, UsageRightGui, -1, 100000}) {
    // 0, 3, -1 and 100000 match none of the usages named above, and such numbers must be refused
    // as well.
    EXPECT_FALSE(pc::web::IsOrdinaryKey(usage)) << usage;
  }
}

TEST(WebKeys, KeystrokeWordHoldsCharacterAndUsage) {
  // Usage 4 and 'a' (0x61) make 0x0461.
  EXPECT_EQ(pc::web::KeystrokeWord(UsageA, 'a'), (UsageA << 8) | 'a');
  EXPECT_EQ(pc::web::KeystrokeWord(UsageEscape, 27), (UsageEscape << 8) | 27);
  // No character, or one outside ASCII: the low byte is 0.
  EXPECT_EQ(pc::web::KeystrokeWord(UsageF1, 0), UsageF1 << 8);
  // 0xE4 fits in the low byte, so a mask alone would not clear it; the result must be 0x0400.
  EXPECT_EQ(pc::web::KeystrokeWord(UsageA, 0xE4), UsageA << 8);
  EXPECT_EQ(pc::web::KeystrokeWord(UsageA, -5), UsageA << 8);
}

}  // namespace
