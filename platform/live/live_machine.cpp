#include "platform/live/live_machine.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

#include "platform/live/keys.h"
#include "platform/live/live_display.h"
#include "platform/printable.h"

namespace pc {

namespace {

// How long a close request may take before the program is ended by force.
constexpr auto BreakGrace = std::chrono::seconds(3);

// Set by a signal that ends the show; the presenter turns it into a close
// request. A signal that comes before the presenter runs waits here.
// Any thread may take the signal, so the flag is a lock-free atomic.
std::atomic<int> endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnEndSignal(int signal) { endSignal.store(signal, std::memory_order_relaxed); }

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

LiveMachine::LiveMachine(LiveOptions options) : options_(std::move(options)) {}

LiveMachine::~LiveMachine() = default;

// --- Text output -----------------------------------------------------------------

void LiveMachine::WriteStdout(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to write to: DOS would not have complained either
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// --- Running a program -----------------------------------------------------------

void LiveMachine::MainFlowEnded() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
}

namespace {

// Keeps what the libraries below SDL print while a sound device is looked
// for (several lines for one missing device) off standard error; what went
// wrong is said in one line of ours instead. Only the presenter thread
// runs then.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Why SDL found no display of the kinds the environment names; said is
// what the display libraries printed on the way (a server's refusal such
// as "Authorization required, ..."), which tells the rest.
std::string UnreachableDisplays(const std::string& said) {
  std::string why;
  if (const char* x = SDL_getenv("DISPLAY")) why = std::string("cannot connect to the X server at DISPLAY=") + x;
  if (const char* wayland = SDL_getenv("WAYLAND_DISPLAY")) {
    why += std::string(why.empty() ? "" : ", nor ") + "to a Wayland compositor at WAYLAND_DISPLAY=" + wayland;
    if (why.rfind("to a", 0) == 0) why = "cannot connect " + why;
  }
  if (said.empty()) return why;
  return why + ": " + (said.back() == '.' ? said.substr(0, said.size() - 1) : said);
}

// Runs call with standard error gathered instead of shown; returns what
// was written there, its lines joined into one. The display libraries
// print a server's refusal ("Authorization required, ...") themselves;
// gathered, it becomes the reason in the program's own line.
template <typename Call>
std::string GatherStandardError(Call&& call) {
  std::FILE* gathered = std::tmpfile();
  const int saved = gathered ? ::dup(STDERR_FILENO) : -1;
  if (saved < 0) {
    if (gathered) std::fclose(gathered);
    call();
    return {};
  }
  std::fflush(stderr);
  ::dup2(::fileno(gathered), STDERR_FILENO);
  call();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(gathered);
  for (int c; (c = std::fgetc(gathered)) != EOF;) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += static_cast<char>(c);
  }
  std::fclose(gathered);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int NoDisplay(const char* why) {
  std::fprintf(stderr,
               "seedsprout: no display to show the intro on (%s). "
               "To render it to files instead, use seedsprout-capture.\n",
               Printable(why).c_str());
  return 1;
}

}  // namespace

namespace {

// What nothing could go on from (no memory for a thread's stack, under a
// low address-space limit) ends the show in one line, exit code 1.
[[noreturn]] void OnTerminate() {
  std::string what = "an unknown fault";
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "seedsprout: cannot go on: %s\n", Printable(what).c_str());
  std::_Exit(1);
}

}  // namespace

void LiveMachine::PrepareProcess() {
  std::set_terminate(OnTerminate);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : EndSignals) sigaction(s, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void LiveMachine::SaveScreenshot() {
  if (!options_.screenshot) return;
  // The picture as it is now, handed over at once: the program writes it
  // beside the show, so that the window does not miss a refresh for it.
  CaptureDisplay(shot_);
  options_.screenshot(shot_, std::time(nullptr));
}

namespace {

// Starts SDL's video on the kind of display the environment names; false,
// with the reason said, when there is none.
bool StartVideo() {
  // SDL would fall back to an invisible off-screen display; unless one was
  // asked for by name, that is no display at all.
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  if (!requested && !x11 && !wayland) {
    NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
  }
  // Only the kind of display the environment names is tried, so that a
  // display that cannot be reached is reported as that.
  if (!requested) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "wayland,x11" : x11 ? "x11" : "wayland");
  // The signals are the program's own (PrepareProcess).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  int initialised = -1;
  const std::string said = GatherStandardError([&] { initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS); });
  if (initialised != 0) {
    NoDisplay(requested ? SDL_GetError() : UnreachableDisplays(said).c_str());
    return false;
  }
  // Whatever the libraries said on a good start is theirs to say.
  if (!said.empty()) std::fprintf(stderr, "%s\n", said.c_str());
  return true;
}

}  // namespace

// The presenter: the process's main thread while the show runs. It turns
// the window's events into keystrokes, breaks and the window's own
// actions, and shows the picture once per display refresh.
class LiveMachine::Presenter {
 public:
  Presenter(LiveMachine& machine, LiveDisplay& display)
      : machine_(machine),
        display_(display),
        interval_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(display.RefreshInterval() * (display.HasVsync() ? 0.5 : 1.0)))),
        nextPresent_(Clock::now()) {}

  // Until the main flow has ended.
  void Run() {
    while (!machine_.ProgramDone()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextPresent_ - Clock::now()).count();
      SDL_Event event;
      int got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(wait, 1, 20)));
      if (endSignal.load(std::memory_order_relaxed) != 0) RequestBreak();
      while (got) {
        Handle(event);
        got = SDL_PollEvent(&event);
      }
      if (breakRequested_ && Clock::now() - breakAt_ > BreakGrace) {
        std::fprintf(stderr, "seedsprout: the show did not stop when asked; ending it.\n");
        std::_Exit(1);
      }
      PresentWhenDue();
    }
  }

 private:
  void RequestBreak() {
    if (breakRequested_) return;
    breakRequested_ = true;
    breakAt_ = Clock::now();
    machine_.RequestBreak();
    machine_.Wake();
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: RequestBreak(); break;
      case SDL_KEYDOWN: HandleKey(event.key); break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) display_.ToggleFullscreen();
        break;
      case SDL_WINDOWEVENT: display_.Invalidate(); break;
      default: break;
    }
  }

  // The window's own keys are the host's: the PC never sees them.
  void HandleKey(const SDL_KeyboardEvent& key) {
    switch (WindowKeyFor(key.keysym.scancode, key.keysym.mod)) {
      case WindowKey::ToggleFullscreen:
        if (!key.repeat) display_.ToggleFullscreen();
        break;
      case WindowKey::Screenshot:
        if (!key.repeat) machine_.SaveScreenshot();
        break;
      case WindowKey::None:
        if (IsOrdinaryKey(key.keysym.scancode)) {
          machine_.PushKeystroke(KeystrokeWord(key.keysym.scancode, key.keysym.sym));
          machine_.Wake();
        }
        break;
    }
  }

  void PresentWhenDue() {
    const auto now = Clock::now();
    if (now < nextPresent_) return;
    display_.Present(machine_);
    nextPresent_ += interval_;
    if (nextPresent_ < now) nextPresent_ = now + interval_;
  }

  LiveMachine& machine_;
  LiveDisplay& display_;
  const Clock::duration interval_;
  Clock::time_point nextPresent_;
  Clock::time_point breakAt_{};
  bool breakRequested_ = false;
};

void LiveMachine::OpenSound() {
  {
    QuietStandardError quiet;
    audio_ = LiveCard::Open(*this, LiveCardSettings{options_.audioDevice, options_.volume, options_.mute});
  }
  if (!options_.mute && !audio_->Stats().deviceOpen) {
    const std::string why = LiveCard::LastOpenError();
    std::fprintf(stderr, "seedsprout: no sound device could be opened (%s); the show goes on without sound.\n",
                 why.empty() ? "none was found" : Printable(why).c_str());
  }
  SetOpl2(&audio_->Chip());
}

void LiveMachine::StartShow(void (*entry)()) { StartProgram(entry); }

int LiveMachine::EndShow() {
  const int code = FinishProgram();
  SetOpl2(nullptr);
  audio_.reset();
  return code;
}

int LiveMachine::Run(void (*entry)()) {
  if (!StartVideo()) return 1;
  int code = 1;
  {
    LiveDisplay display;
    std::string error;
    if (!display.Open(options_.scale, options_.fullscreen, error)) {
      SDL_Quit();
      return NoDisplay(error.c_str());
    }
    OpenSound();
    StartShow(entry);
    Presenter(*this, display).Run();
    code = EndShow();
  }
  SDL_Quit();
  return code;
}

}  // namespace pc
