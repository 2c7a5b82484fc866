// Included ahead of every C++ file of the size-tuned build (cmake/Tiny.cmake).
//
// The C++ runtime library carries std::string's functions already built.
// In C++20 the standard headers have every program build its own copies
// (some members are new in C++20 and missing from the library); declaring
// the class instantiated elsewhere makes the program call the library's
// copies instead, for the members the library has. A member it lacks would
// fail to link, not misbehave.
#pragma once
#include <string>

extern template class std::basic_string<char>;
