// The live program in a real X server (Xvfb): it opens its window, and a
// keystroke, a click on the window's close button (the window manager's
// WM_DELETE_WINDOW message) or Ctrl-C end it promptly and in order. The
// window's own keys (full screen, screenshot) leave the show running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

const std::string Program = SEEDSPROUT_PROGRAM;

// An Xvfb server on a display of its own for the length of a test.
class XvfbServer {
 public:
  // authority: a file of cookies the server requires of its clients
  // ("" for none).
  explicit XvfbServer(const std::string& authority = "") {
    for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
      if (access(path, X_OK) == 0) binary_ = path;
    }
    if (binary_.empty()) return;
    // The server picks a free display itself and writes its number to a
    // pipe once it is ready, so tests running side by side never collide.
    int ready[2];
    if (pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    std::vector<const char*> argv = {binary_.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                                     "1280x1024x24",  "-nolisten",  "tcp"};
    if (!authority.empty()) {
      argv.push_back("-auth");
      argv.push_back(authority.c_str());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    const int spawned =
        posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(ready[0]);
      return;
    }
    std::string number;
    char c;
    pollfd p{ready[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    if (authority.empty()) display_ = XOpenDisplay(name_.c_str());
  }
  ~XvfbServer() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Available() const { return display_ != nullptr; }
  bool Started() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

 private:
  std::string binary_, name_;
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

// Windows come and go while the tests look for theirs; a request about a
// window that has just gone is not an error here (Xlib's default handler
// would end the test program).
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Window FindWindow(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

Window WaitForWindow(Display* d) {
  for (int i = 0; i < 200; ++i) {
    if (Window w = FindWindow(d, DefaultRootWindow(d), "Seed Sprout")) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void SendKey(Display* d, Window w, KeySym key, int type, unsigned state) {
  XKeyEvent e{};
  e.type = type;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.time = CurrentTime;
  e.same_screen = True;
  e.state = state;
  e.keycode = XKeysymToKeycode(d, key);
  XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
}

void PressKey(Display* d, Window w, KeySym key) {
  for (int type : {KeyPress, KeyRelease}) SendKey(d, w, key, type, 0);
  XFlush(d);
}

// Enter with the left Alt held down, as a user presses them.
void PressAltEnter(Display* d, Window w) {
  SendKey(d, w, XK_Alt_L, KeyPress, 0);
  SendKey(d, w, XK_Return, KeyPress, Mod1Mask);
  SendKey(d, w, XK_Return, KeyRelease, Mod1Mask);
  SendKey(d, w, XK_Alt_L, KeyRelease, Mod1Mask);
  XFlush(d);
}

// The smallest window manager that grants full screen: it announces itself
// on the root window as EWMH managers do, maps and configures windows as
// asked, and answers a _NET_WM_STATE request for full screen by covering
// the screen and naming the state on the window. It records each
// full-screen request (true: enter, false: leave).
class FullscreenWindowManager {
 public:
  explicit FullscreenWindowManager(const std::string& display) : thread_([this, display] { Run(display); }) {
    for (int i = 0; i < 250 && !announced_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~FullscreenWindowManager() {
    stop_.store(true);
    thread_.join();
  }
  std::vector<bool> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits up to `seconds` for the number of requests to reach `count`.
  bool WaitForRequests(std::size_t count, double seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      if (Requests().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  void Run(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return;
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Window own = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
    for (const Window w : {root, own}) {
      XChangeProperty(d, w, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&own), 1);
    }
    XSync(d, False);
    announced_.store(true);
    while (!stop_.load()) {
      if (XPending(d) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        XMapWindow(d, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        XWindowChanges c{};
        c.x = e.xconfigurerequest.x;
        c.y = e.xconfigurerequest.y;
        c.width = e.xconfigurerequest.width;
        c.height = e.xconfigurerequest.height;
        c.border_width = e.xconfigurerequest.border_width;
        c.sibling = e.xconfigurerequest.above;
        c.stack_mode = e.xconfigurerequest.detail;
        XConfigureWindow(d, e.xconfigurerequest.window, static_cast<unsigned>(e.xconfigurerequest.value_mask), &c);
      } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                 (static_cast<Atom>(e.xclient.data.l[1]) == fullscreen ||
                  static_cast<Atom>(e.xclient.data.l[2]) == fullscreen)) {
        const bool enter = e.xclient.data.l[0] == 1;  // _NET_WM_STATE_ADD
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(enter);
        }
        const Window w = e.xclient.window;
        if (enter) {
          XWindowAttributes a;
          if (XGetWindowAttributes(d, w, &a)) saved_ = {a.x, a.y, a.width, a.height};
          XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(DisplayWidth(d, 0)),
                            static_cast<unsigned>(DisplayHeight(d, 0)));
          XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&fullscreen), 1);
        } else {
          XMoveResizeWindow(d, w, saved_[0], saved_[1], static_cast<unsigned>(saved_[2]),
                            static_cast<unsigned>(saved_[3]));
          XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        }
      }
      XFlush(d);
    }
    XDeleteProperty(d, root, check);
    XDestroyWindow(d, own);
    XCloseDisplay(d);
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> announced_{false};
  std::mutex mutex_;
  std::vector<bool> requests_;
  std::array<int, 4> saved_{0, 0, 640, 480};
  std::thread thread_;
};

// The width and height of a window, or 0 x 0 when it is gone.
std::pair<int, int> SizeOf(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {0, 0};
  return {a.width, a.height};
}

void CloseWindow(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

enum class Ending { Key, Close, Interrupt };

struct Outcome {
  ChildResult result;
  bool windowSeen = false;
};

Outcome RunAndEnd(XvfbServer& x, Ending ending, bool stdoutClosed = false, int signal = SIGINT) {
  Outcome outcome;
  ChildOptions o;
  o.env["DISPLAY"] = x.Name();
  o.env["SDL_VIDEODRIVER"] = "x11";
  o.env["SDL_AUDIODRIVER"] = "dummy";
  // The X display stack (libdbus, the GL drivers SDL loads) keeps some
  // allocations until the process ends; in a sanitizer build that is not a
  // leak of ours. The same program on SDL's dummy drivers runs with leak
  // checking in live_program_test.cpp.
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 60;
  o.closeStdout = stdoutClosed;
  if (ending == Ending::Interrupt) {
    o.signalAfter = 4.0;
    o.signalNumber = signal;
  }
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    const Window w = WaitForWindow(d);
    outcome.windowSeen = w != 0;
    // A few seconds in, so that the show is running its first scene; the
    // window is looked up again, as the program may have replaced it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Window now = FindWindow(d, DefaultRootWindow(d), "Seed Sprout");
    if (now && ending == Ending::Key) PressKey(d, now, XK_space);
    if (now && ending == Ending::Close) CloseWindow(d, now);
    XCloseDisplay(d);
  });
  outcome.result = RunChild(Program, o);
  driver.join();
  return outcome;
}

class X11Program : public ::testing::Test {
 protected:
  void SetUp() override {
    XSetErrorHandler(IgnoreXErrors);
    if (!x.Available()) GTEST_SKIP() << "Xvfb is not installed";
  }
  XvfbServer x;
};

TEST_F(X11Program, AKeystrokeEndsTheShow) {
  const Outcome o = RunAndEnd(x, Ending::Key);
  EXPECT_TRUE(o.windowSeen);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  EXPECT_EQ(o.result.out, "Kiitos!\r\n");
  EXPECT_LT(o.result.seconds, 10.0);  // ended by the key, not by the end of the show
}

TEST_F(X11Program, ClosingTheWindowEndsTheShowPromptly) {
  const Outcome o = RunAndEnd(x, Ending::Close);
  EXPECT_TRUE(o.windowSeen);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  EXPECT_EQ(o.result.out, "Kiitos!\r\n");
  EXPECT_LT(o.result.seconds, 6.0);
}

TEST_F(X11Program, CtrlCEndsTheShowPromptly) {
  const Outcome o = RunAndEnd(x, Ending::Interrupt);
  EXPECT_TRUE(o.windowSeen);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  EXPECT_EQ(o.result.out, "Kiitos!\r\n");
  EXPECT_LT(o.result.secondsAfterSignal, 1.0);
}

// Alt+Enter and F11 toggle full screen and back, F12 leaves a 4:3 PNG in
// $XDG_PICTURES_DIR, and all the while the show goes on; the next
// ordinary key ends it as ever.
TEST_F(X11Program, TheWindowsOwnKeysLeaveTheShowRunning) {
  const std::filesystem::path pictures =
      std::filesystem::temp_directory_path() / ("seedsprout-x11-" + std::to_string(getpid()));
  std::filesystem::remove_all(pictures);
  std::filesystem::create_directories(pictures);

  FullscreenWindowManager manager(x.Name());
  ChildOptions o;
  o.args = {"--scale", "2"};
  o.env["DISPLAY"] = x.Name();
  o.env["SDL_VIDEODRIVER"] = "x11";
  o.env["SDL_AUDIODRIVER"] = "dummy";
  o.env["XDG_PICTURES_DIR"] = pictures.string();
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 60;

  std::vector<std::pair<int, int>> sizes;  // after each toggle
  std::vector<std::filesystem::path> shots;
  bool runningAtTheEnd = false;
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    if (!WaitForWindow(d)) {
      XCloseDisplay(d);
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Window w = FindWindow(d, DefaultRootWindow(d), "Seed Sprout");
    for (int i = 0; i < 4; ++i) {
      if (i < 2) {
        PressKey(d, w, XK_F11);
      } else {
        PressAltEnter(d, w);
      }
      manager.WaitForRequests(static_cast<std::size_t>(i + 1), 3.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sizes.push_back(SizeOf(d, w));
    }
    PressKey(d, w, XK_F12);
    for (int i = 0; i < 150 && shots.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Only a finished picture has a screenshot's name.
      for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
        if (entry.path().filename().string().rfind("seedsprout-", 0) == 0) shots.push_back(entry.path());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    runningAtTheEnd = FindWindow(d, DefaultRootWindow(d), "Seed Sprout") == w;
    PressKey(d, w, XK_space);
    XCloseDisplay(d);
  });
  const ChildResult r = RunChild(Program, o);
  driver.join();

  EXPECT_EQ(manager.Requests(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1280, 1024}, {640, 480}, {1280, 1024}, {640, 480}}));
  EXPECT_TRUE(runningAtTheEnd) << "the show ended before the ordinary key";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Kiitos!\r\n");
  EXPECT_LT(r.seconds, 20.0);  // ended by the key, not by the end of the show

  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].filename().string().rfind("seedsprout-", 0), 0u) << shots[0];
  EXPECT_EQ(shots[0].extension(), ".png");
  EXPECT_NE(r.err.find("screenshot saved as " + shots[0].string()), std::string::npos) << r.err;
  // The whole file decodes: 320 x 200 in 5 x 6 blocks.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shots[0].c_str())) << image.message;
  EXPECT_EQ(image.width, 1600u);
  EXPECT_EQ(image.height, 1200u);
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  // And nothing else is left there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures), {}), 1);
  std::filesystem::remove_all(pictures);
}

// A burst of F12 presses with the list of user folders a FIFO: the show
// goes on and ends on a key as ever; every screenshot said to be saved is
// there whole, in the order of the lines; the presses beyond what the
// writer holds are dropped with one line; nothing else is left in the
// folder.
TEST_F(X11Program, AScreenshotBurstLeavesTheShowInCharge) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("seedsprout-burst-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home / ".config");
  ASSERT_EQ(mkfifo((home / ".config/user-dirs.dirs").c_str(), 0600), 0);
  ChildOptions o;
  // In the folder of its own, where the screenshots go without a list.
  o.args = {"-c", "cd \"$0\" && exec \"$1\" --mute", home.string(), Program};
  o.env["DISPLAY"] = x.Name();
  o.env["SDL_VIDEODRIVER"] = "x11";
  o.env["HOME"] = home.string();
  o.env["XDG_CONFIG_HOME"] = std::nullopt;
  o.env["XDG_PICTURES_DIR"] = std::nullopt;
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 60;
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    if (const Window w = WaitForWindow(d)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      for (int i = 0; i < 100; ++i) {
        PressKey(d, w, XK_F12);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      PressKey(d, w, XK_space);
    }
    XCloseDisplay(d);
  });
  const ChildResult r = RunChild("/bin/sh", o);
  driver.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Kiitos!\r\n");
  EXPECT_LT(r.seconds, 20.0);

  std::vector<std::string> saved;
  int dropped = 0;
  std::size_t at = 0;
  for (std::size_t end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = r.err.substr(at, end - at);
    const std::string prefix = "seedsprout: screenshot saved as ";
    if (line.rfind(prefix, 0) == 0) {
      saved.push_back(line.substr(prefix.size()));
    } else if (line.find("presses are dropped") != std::string::npos) {
      ++dropped;
    } else {
      ADD_FAILURE() << "said: " << line;
    }
  }
  EXPECT_GE(saved.size(), 1u);
  // One line for the whole burst: the writer never catches up with it.
  EXPECT_EQ(dropped, 1) << r.err;
  // In order: the names of one second count up, and seconds go forward.
  EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end(), [](const std::string& a, const std::string& b) {
    const auto key = [](const std::string& n) {
      const std::size_t dash = n.find('-', n.find("seedsprout-") + 20);
      return std::make_pair(n.substr(0, n.find("seedsprout-") + 26),
                            dash == std::string::npos ? 1 : std::stoi(n.substr(dash + 1)));
    };
    return key(a) < key(b);
  })) << r.err;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    if (entry.path().filename() == ".config") continue;
    ++files;
    EXPECT_NE(std::find(saved.begin(), saved.end(), entry.path().filename().string()), saved.end())
        << entry.path() << " was never said to be saved";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, entry.path().c_str())) << entry.path();
    png_image_free(&image);
  }
  EXPECT_EQ(files, saved.size());
  std::filesystem::remove_all(home);
}

// A screenshot beyond the file-size limit is one line and no file; the
// show goes on and ends on a key as ever.
TEST_F(X11Program, AScreenshotOverTheFileSizeLimitIsOneLine) {
  const std::filesystem::path pictures =
      std::filesystem::temp_directory_path() / ("seedsprout-fsize-" + std::to_string(getpid()));
  std::filesystem::remove_all(pictures);
  std::filesystem::create_directories(pictures);
  ChildOptions o;
  o.args = {"--fsize=2000", Program, "--mute"};
  o.env["DISPLAY"] = x.Name();
  o.env["SDL_VIDEODRIVER"] = "x11";
  o.env["XDG_PICTURES_DIR"] = pictures.string();
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 60;
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    if (const Window w = WaitForWindow(d)) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      PressKey(d, w, XK_F12);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      PressKey(d, w, XK_space);
    }
    XCloseDisplay(d);
  });
  const ChildResult r = RunChild("/usr/bin/prlimit", o);
  driver.join();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Kiitos!\r\n");
  EXPECT_EQ(r.err.rfind("seedsprout: no screenshot: cannot write ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures), {}), 0);
  std::filesystem::remove_all(pictures);
}

// Where memory is short, the live program never sets up an OpenGL it would
// not use (a software one), and whatever it cannot do is one line: it runs
// and ends on a signal with Kiitos!, or says in one line why it cannot.
TEST_F(X11Program, ALowAddressSpaceLimitIsOneLineOrNone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
  for (const char* limit : {"--as=600000000", "--as=300000000", "--as=100000000", "--as=40000000"}) {
    SCOPED_TRACE(limit);
    ChildOptions o;
    o.args = {limit, Program, "--mute"};
    o.env["DISPLAY"] = x.Name();
    o.env["SDL_VIDEODRIVER"] = "x11";
    o.timeout = 60;
    o.signalAfter = 3.0;
    o.signalNumber = SIGTERM;
    const ChildResult r = RunChild("/usr/bin/prlimit", o);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (r.exitCode == 0) {
      EXPECT_EQ(r.out, "Kiitos!\r\n");
    }
  }
}

// The program started in full screen, silent, on the test's server.
ChildOptions FullscreenProgram(const XvfbServer& x) {
  ChildOptions o;
  o.args = {"--fullscreen", "--mute"};
  o.env["DISPLAY"] = x.Name();
  o.env["SDL_VIDEODRIVER"] = "x11";
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 60;
  return o;
}

// --fullscreen asks for full screen as the window opens; a key still ends
// the show.
TEST_F(X11Program, FullscreenStartsInFullScreen) {
  FullscreenWindowManager manager(x.Name());
  const ChildOptions o = FullscreenProgram(x);
  std::pair<int, int> size{0, 0};
  std::vector<bool> requests;  // before the key (the window leaves full screen as it closes)
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    if (WaitForWindow(d)) {
      manager.WaitForRequests(1, 5.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const Window w = FindWindow(d, DefaultRootWindow(d), "Seed Sprout");
      size = SizeOf(d, w);
      requests = manager.Requests();
      PressKey(d, w, XK_Escape);
    }
    XCloseDisplay(d);
  });
  const ChildResult r = RunChild(Program, o);
  driver.join();
  EXPECT_EQ(requests, std::vector<bool>{true});
  EXPECT_EQ(size, (std::pair<int, int>{1280, 1024}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Kiitos!\r\n");
  EXPECT_EQ(r.err, "");
}

// The window's place on the screen and its size, or 0 x 0 when it is gone.
std::array<int, 4> GeometryOf(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {0, 0, 0, 0};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

// How far the picture reaches on the screen: the width and height of the
// box around every pixel that is not black.
std::pair<int, int> PictureExtent(Display* d) {
  const int width = DisplayWidth(d, 0), height = DisplayHeight(d, 0);
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return {0, 0};
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  XDestroyImage(image);
  return right < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
}

// A real window manager (openbox, if installed) on the test's server, for
// as long as the object lives; Running() once it has announced itself.
class Openbox {
 public:
  explicit Openbox(Display* d, const std::string& display) {
    const char* path = "/usr/bin/openbox";
    if (access(path, X_OK) != 0) return;
    const std::string env = "DISPLAY=" + display;
    const char* argv[] = {path, "--sm-disable", nullptr};
    const char* envp[] = {env.c_str(), "HOME=/nonexistent", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, path, &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; pid_ > 0 && i < 250 && !running_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                         &data);
      running_ = count == 1;
      if (data) XFree(data);
    }
  }
  ~Openbox() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

struct FullScreenRun {
  std::vector<std::array<int, 4>> geometries;  // at the start and after each F11
  std::pair<int, int> extent{0, 0};            // of the picture, in full screen
  ChildResult result;
};

// Starts the show in full screen, measures how far its picture reaches,
// then toggles full screen off and on again with F11 and ends the show.
FullScreenRun RunInFullScreen(XvfbServer& x) {
  FullScreenRun run;
  const ChildOptions o = FullscreenProgram(x);
  std::thread driver([&] {
    Display* d = XOpenDisplay(x.Name().c_str());
    if (WaitForWindow(d)) {
      // Looked up again: the program may have replaced its first window.
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      const Window w = FindWindow(d, DefaultRootWindow(d), "Seed Sprout");
      run.geometries.push_back(GeometryOf(d, w));
      // The plasma grows from the middle and the title spans the screen
      // within the first seconds: the picture soon reaches further than
      // the 960 x 720 window could show.
      for (int i = 0; i < 40 && (run.extent.first <= 1000 || run.extent.second <= 760); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto now = PictureExtent(d);
        run.extent = {std::max(run.extent.first, now.first), std::max(run.extent.second, now.second)};
      }
      for (int i = 0; i < 2; ++i) {
        PressKey(d, w, XK_F11);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        run.geometries.push_back(GeometryOf(d, w));
      }
      PressKey(d, w, XK_Escape);
    }
    XCloseDisplay(d);
  });
  run.result = RunChild(Program, o);
  driver.join();
  return run;
}

constexpr std::array<int, 4> WholeScreen{0, 0, 1280, 1024};

void ExpectThePictureFillsTheScreen(const FullScreenRun& run) {
  EXPECT_GT(run.extent.first, 1000) << "the picture does not reach across the screen";
  EXPECT_GT(run.extent.second, 760) << "the picture does not reach down the screen";
  EXPECT_LE(run.extent.second, 960) << "the picture is not 4:3";
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "Kiitos!\r\n");
}

// A bare X server, as used for recording: nobody grants full screen, so
// the window itself covers the screen, and the picture fills its 4:3 part
// (1280 x 960 of 1280 x 1024); F11 puts the window back where it was, and
// F11 again covers the screen once more.
TEST_F(X11Program, FullscreenWithoutAWindowManagerCoversTheScreen) {
  const FullScreenRun run = RunInFullScreen(x);
  const std::array<int, 4> window{160, 152, 960, 720};
  EXPECT_EQ(run.geometries, (std::vector<std::array<int, 4>>{WholeScreen, window, WholeScreen}));
  ExpectThePictureFillsTheScreen(run);
}

// The same under a real window manager, which grants full screen itself
// and frames the window (so only its size is known) when it comes back.
TEST_F(X11Program, FullscreenUnderAWindowManagerCoversTheScreen) {
  Display* d = XOpenDisplay(x.Name().c_str());
  Openbox manager(d, x.Name());
  if (!manager.Running()) {
    XCloseDisplay(d);
    GTEST_SKIP() << "openbox is not installed";
  }
  const FullScreenRun run = RunInFullScreen(x);
  XCloseDisplay(d);
  ASSERT_EQ(run.geometries.size(), 3u);
  EXPECT_EQ(run.geometries[0], WholeScreen);
  EXPECT_EQ(run.geometries[1][2], 960);
  EXPECT_EQ(run.geometries[1][3], 720);
  EXPECT_EQ(run.geometries[2], WholeScreen);
  ExpectThePictureFillsTheScreen(run);
}

// Started with standard output closed, the program must not let the X
// connection take descriptor 1 (it once wrote "Kiitos!" into it and then
// hung in the display's shutdown, deaf to further signals).
TEST_F(X11Program, StandardOutputClosedStillEndsPromptly) {
  const Outcome o = RunAndEnd(x, Ending::Interrupt, true);
  EXPECT_TRUE(o.windowSeen);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  EXPECT_EQ(o.result.err, "");
  EXPECT_LT(o.result.secondsAfterSignal, 1.0);
}

// Closing the terminal (SIGHUP) and SIGQUIT end the show as Ctrl-C does,
// with its closing words.
TEST_F(X11Program, HangupAndQuitEndTheShowInOrder) {
  for (int signal : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const Outcome o = RunAndEnd(x, Ending::Interrupt, false, signal);
    EXPECT_TRUE(o.windowSeen);
    EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
    EXPECT_EQ(o.result.signal, 0);
    EXPECT_EQ(o.result.out, "Kiitos!\r\n");
    EXPECT_EQ(o.result.err, "");
    EXPECT_LT(o.result.secondsAfterSignal, 1.0);
  }
}

// A server that refuses the program (no cookie for it) is one line, with
// the server's reason in it.
TEST(X11Refusal, ARefusingServerIsOneLineWithItsReason) {
  const std::string authority = ::testing::TempDir() + "/x11_program_test_cookie_" + std::to_string(getpid());
  {
    // One MIT-MAGIC-COOKIE-1 entry; the server takes every cookie in the
    // file, whatever display it names.
    std::string entry = std::string("\x01\x00", 2);
    for (const std::string& field :
         {std::string("x"), std::string(), std::string("MIT-MAGIC-COOKIE-1"), std::string("0123456789abcdef")}) {
      entry += static_cast<char>(field.size() >> 8);
      entry += static_cast<char>(field.size() & 0xFF);
      entry += field;
    }
    const int fd = open(authority.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
    close(fd);
  }
  XvfbServer x(authority);
  if (!x.Started()) {
    unlink(authority.c_str());
    GTEST_SKIP() << "Xvfb is not installed";
  }
  ChildOptions o;
  o.env["DISPLAY"] = x.Name();
  o.env["XAUTHORITY"] = authority + ".none";
  o.env["WAYLAND_DISPLAY"] = std::nullopt;
  o.env["SDL_VIDEODRIVER"] = std::nullopt;
  o.env["SDL_AUDIODRIVER"] = "dummy";
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  o.timeout = 30;
  const ChildResult r = RunChild(Program, o);
  unlink(authority.c_str());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("seedsprout: no display to show the intro on (cannot connect to the X server at DISPLAY=" +
                       x.Name() + ": Authorization required"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
