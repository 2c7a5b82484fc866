// Every variable of the system, found by reading the symbol tables rather
// than a list kept by hand, goes back to its value at program start when
// the test support resets the program: a unit that gains a variable its
// reset forgets fails here by name.
//
// The variables are the writable data objects (.data and .bss, not the
// read-only relocated tables) defined in the system's library; their
// places in this process come from this program's own symbol table, their
// start values from a copy taken before any test runs.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/timing.h"
#include "support/program_globals.h"

namespace {

// A data object of a symbol table: a local one is known by its file and
// name, a global one by its name alone (its file left empty).
struct Symbol {
  std::string file, name;
  std::uint64_t value = 0, size = 0;
  auto Key() const { return std::tie(file, name); }
};

// Objects the compiler and the sanitizers add beside the program's own:
// names reserved to the implementation (two underscores: the sanitizers'
// markers), names no source can spell (with a dot: the personality
// routine's reference) and the virtual tables and type information.
bool MadeByTheCompiler(const std::string& name) {
  return name.starts_with("__") || name.find('.') != std::string::npos || name.starts_with("_ZT");
}

// Reads `objdump -t path` and keeps the writable data objects. objdump's
// lines are "value flags section<TAB>size [visibility] name"; a "df *ABS*"
// line names the file the local symbols after it come from.
std::vector<Symbol> WritableObjects(const std::string& path) {
  const std::string command = "objdump -t '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::vector<Symbol> objects;
  std::string file;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    const std::string line(buffer);
    const auto tab = line.find('\t');
    if (line.size() < 25 || tab == std::string::npos || tab < 25) continue;
    std::istringstream left(line.substr(0, tab)), right(line.substr(tab + 1));
    std::string value, section, size, name, word;
    left >> value;
    const std::string flags = line.substr(value.size() + 1, 7);
    while (left >> word) section = word;
    right >> size;
    while (right >> word) name = word;
    if (flags.find('f') != std::string::npos && section == "*ABS*") file = name;
    if (flags.find('O') == std::string::npos) continue;
    const bool writable =
        (section.starts_with(".bss") || section.starts_with(".data")) && !section.starts_with(".data.rel.ro");
    if (!writable || MadeByTheCompiler(name)) continue;
    const bool local = flags[0] == 'l';
    objects.push_back(
        {local ? file : "", name, std::strtoull(value.c_str(), nullptr, 16), std::strtoull(size.c_str(), nullptr, 16)});
  }
  return objects;
}

std::string Demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 ? text.get() : name;
}

// One system variable in this process and its bytes at program start.
struct Variable {
  std::string name;
  unsigned char* place;
  std::vector<unsigned char> start;
};

// The system's variables as this process holds them, and the names of the
// ones the linker left out (a unit whose reset nothing calls).
struct SystemState {
  std::vector<Variable> variables;
  std::vector<std::string> notLinked;
  std::string error;
};

SystemState* startState = nullptr;

SystemState FindSystemVariables() {
  SystemState state;
  const std::vector<Symbol> library = WritableObjects(SEEDSPROUT_SYSTEM_LIBRARY);
  // Resolved here: in objdump's own process the link would name objdump.
  const std::vector<Symbol> program = WritableObjects(std::filesystem::read_symlink("/proc/self/exe"));
  std::map<std::tuple<std::string, std::string>, const Symbol*> placed;
  for (const Symbol& s : program) placed[s.Key()] = &s;
  // The program may be position independent: its load offset is that of a
  // variable whose address is known here.
  const auto tick = placed.find({"", "TickCount"});
  if (library.empty() || tick == placed.end()) {
    state.error = "no symbol table to read (objdump missing, or a stripped program)";
    return state;
  }
  const auto offset = reinterpret_cast<std::uintptr_t>(&TickCount) - tick->second->value;
  for (const Symbol& s : library) {
    const auto found = placed.find(s.Key());
    if (found == placed.end() || found->second->size != s.size) {
      state.notLinked.push_back(Demangled(s.name));
      continue;
    }
    auto* place = reinterpret_cast<unsigned char*>(found->second->value + offset);
    state.variables.push_back({Demangled(s.name), place, {place, place + s.size}});
  }
  return state;
}

class StartState : public ::testing::Environment {
 public:
  void SetUp() override { startState = new SystemState(FindSystemVariables()); }
  void TearDown() override { delete startState; }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new StartState);

std::vector<std::string> NamesOf(const std::vector<Variable>& variables) {
  std::vector<std::string> names;
  for (const Variable& v : variables) names.push_back(v.name);
  return names;
}

TEST(ShowState, TheSymbolTablesShowEveryUnitsVariables) {
  ASSERT_TRUE(startState->error.empty()) << startState->error;
  // Every variable is in this program, which links every unit's reset.
  EXPECT_TRUE(startState->notLinked.empty()) << ::testing::PrintToString(startState->notLinked);
  // A few from each corner of the system, the hidden ones among them, so
  // that a reading which misses a kind of symbol cannot pass as empty.
  const std::vector<std::string> names = NamesOf(startState->variables);
  for (const char* expected :
       {"TickCount", "ScreenBuf", "SavedPal", "RandSeed", "(anonymous namespace)::FractalBuffer",
        "(anonymous namespace)::sourceColumn", "landscape::CameraX", "plasma_landscape::TerrainRowByHeight",
        "plasma_caption::CaptionPhase", "PlayerState", "EngineSong", "JumpOrder"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

TEST(ShowState, ResettingTheProgramPutsBackEveryByteOfEveryVariable) {
  ASSERT_TRUE(startState->error.empty()) << startState->error;
  ASSERT_FALSE(startState->variables.empty());
  // Every byte of every variable made different from its start value, as
  // no show leaves them, then the reset the tests use between shows.
  for (const Variable& v : startState->variables) {
    for (std::size_t i = 0; i < v.start.size(); ++i) v.place[i] = static_cast<unsigned char>(~v.start[i]);
  }
  support::ResetProgramGlobals();
  std::vector<std::string> kept;
  for (const Variable& v : startState->variables) {
    if (std::memcmp(v.place, v.start.data(), v.start.size()) != 0) kept.push_back(v.name);
  }
  EXPECT_TRUE(kept.empty()) << "not put back by their unit's reset: " << ::testing::PrintToString(kept);
}

}  // namespace
