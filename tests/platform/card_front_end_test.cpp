// The program's side of the live and the page's cards: each write is handed
// on with the chip sample of its bus time and the register the index latch
// holds, and the status register answers from timers run to the sample of
// the read, with no rendering behind it.
#include "platform/card_front_end.h"

#include <gtest/gtest.h>

namespace {

// The first bus time that falls in chip sample n.
pc::Time TimeOfSample(std::int64_t n) {
  pc::Time t = n * pc::OplClocksPerSample * pc::TimeUnitsPerSecond / pc::OplMasterClockHz;
  while (pc::OplSampleAt(t) < n) ++t;
  return t;
}

constexpr std::uint8_t NoFlags = 0x06;  // the status's unused bits read as set
constexpr std::uint8_t Timer1Fired = 0xC6;

TEST(CardFrontEnd, AWriteIsHandedOnWithItsSampleAndTheLatchedRegister) {
  pc::CardFrontEnd card;
  card.WriteIndex(0xA0);
  const pc::CardWrite a = card.WriteData(TimeOfSample(100), 0x44);
  EXPECT_EQ(a.sample, 100);
  EXPECT_EQ(a.reg, 0xA0);
  EXPECT_EQ(a.value, 0x44);
  // The latch holds until the next index write.
  const pc::CardWrite b = card.WriteData(TimeOfSample(101) - 1, 0x45);
  EXPECT_EQ(b.sample, 100);
  EXPECT_EQ(b.reg, 0xA0);
  card.WriteIndex(0xB0);
  EXPECT_EQ(card.WriteData(TimeOfSample(250), 0x31).reg, 0xB0);
}

TEST(CardFrontEnd, TheStatusSeesTheTimersAsTheyAreAtTheRead) {
  pc::CardFrontEnd card;
  // Timer 1 from FFh: one count, at the end of chip sample 3.
  card.WriteIndex(0x02);
  card.WriteData(0, 0xFF);
  card.WriteIndex(0x04);
  card.WriteData(0, 0x01);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(3)), NoFlags);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(4)), Timer1Fired);
  // Clearing the flags at sample 5; the next count ends sample 7.
  card.WriteData(TimeOfSample(5), 0x80);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(5)), NoFlags);
  // A read carrying an earlier time (another flow) does not run the
  // timers back, nor on.
  EXPECT_EQ(card.ReadStatus(TimeOfSample(2)), NoFlags);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(7)), NoFlags);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(8)), Timer1Fired);
}

TEST(CardFrontEnd, AWriteSeesTheTimersAsTheyAreAtTheWrite) {
  pc::CardFrontEnd card;
  card.WriteIndex(0x02);
  card.WriteData(0, 0xFF);
  card.WriteIndex(0x04);
  card.WriteData(0, 0x01);
  // The flag timer 1 set at sample 3 is there to be cleared at sample 5,
  // though no read came between.
  card.WriteData(TimeOfSample(5), 0x80);
  EXPECT_EQ(card.ReadStatus(TimeOfSample(6)), NoFlags);
}

}  // namespace
