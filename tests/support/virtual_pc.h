// A virtual PC made active for the length of a test, with every
// program-wide variable of the system at its start value, as the program
// finds them when it starts.
#pragma once

#include <gtest/gtest.h>

#include "platform/virtual/virtual_machine.h"
#include "support/program_globals.h"

class VirtualPcTest : public ::testing::Test {
 protected:
  VirtualPcTest() {
    support::ResetProgramGlobals();
    pc::Machine::Activate(&vm);
  }
  ~VirtualPcTest() override { pc::Machine::Activate(nullptr); }

  pc::VirtualMachine vm;
};
