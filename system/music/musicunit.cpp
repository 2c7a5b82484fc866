#include "music/musicunit.h"

#include <cstring>

#include "driver/timing.h"
#include "music/engine.h"
#include "music/music.h"
#include "music/songdata.h"
#include "platform/pc.h"

std::uint8_t* SongCopy = nullptr;
struct PlayerState* PlayerState = nullptr;
std::atomic<std::int32_t>* TickCountPtr = nullptr;
bool SongLoaded = false;

void ResetMusicUnit() {
  SongCopy = nullptr;
  PlayerState = nullptr;
  TickCountPtr = nullptr;
  SongLoaded = false;
}

namespace {

constexpr std::uint8_t OwnTheTimer = 0;
constexpr char NotLoadedMessage[] = "Nyt on jotain vikaa jossain!\r\n";

}  // namespace

void LoadSong() {
  SongCopy = static_cast<std::uint8_t*>(pc::GetMem(SongSize));
  PlayerState = static_cast<struct PlayerState*>(pc::GetMem(PlayerStateSize));
  std::memcpy(SongCopy, SongData, SongSize);
  SongLoaded = true;
}

void FreeSong() {
  SongLoaded = false;
  pc::FreeMem(SongCopy, SongSize);
  pc::FreeMem(PlayerState, PlayerStateSize);
  SongCopy = nullptr;
  PlayerState = nullptr;
}

void StartMusic() {
  LoadSong();
  TickCountPtr = &TickCount;
  // A failed allocation never gets here (GetMem ends the program), so the
  // message is the last line of defence; the timer is not touched yet.
  if (!SongLoaded) {
    pc::WriteStdout(NotLoadedMessage, sizeof NotLoadedMessage - 1);
    pc::Exit(0);
  }
  EngineInit(SongCopy, SongSize, PlayerState, TickCountPtr, OwnTheTimer);
}

void StopMusic() {
  // The engine lets go of the blocks before they are freed: once EngineStop
  // returns, no interrupt can reach them.
  EngineStop();
  FreeSong();
}
