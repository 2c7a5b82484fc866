// The live program in a real X server (Xvfb): it opens its window, and a
// keystroke, a click on the window's close button (the window manager's
// WM_DELETE_WINDOW message) or Ctrl-C end it promptly and in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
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
    std::vector<const char*> argv = {binary_.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp"};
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

void PressKey(Display* d, Window w, KeySym key) {
  for (int type : {KeyPress, KeyRelease}) {
    XKeyEvent e{};
    e.type = type;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, key);
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  }
  XFlush(d);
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
    for (const std::string& field : {std::string("x"), std::string(), std::string("MIT-MAGIC-COOKIE-1"),
                                     std::string("0123456789abcdef")}) {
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
  EXPECT_NE(r.err.find("seedsprout: no display to show the intro on (cannot connect to the X display '" + x.Name() +
                       "': Authorization required"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
