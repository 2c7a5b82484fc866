// The command line of every Seed Sprout program, parsed one way.
//
// A program describes its options and operands, then parses:
//
//   options::Parser parser("seedsprout-oplrender", "IN.vgm OUT.wav",
//                          "Renders the YM3812 stream of a VGM file to a WAV file.");
//   int rate = 48000;
//   std::string picture;
//   parser.Choice("--rate", "N", {"44100", "48000", "49716"}, &rate, "the output's sample rate");
//   parser.Text("--spectrogram", "FILE.png", &picture, "also draws a spectrogram");
//   std::vector<std::string> files;
//   parser.Operands(&files, 2, 2);
//   if (const auto exit = parser.Run(argc, argv)) return *exit;
//
// The rules, the same for every program:
// - `--name VALUE` and `--name=VALUE` are the same; an option's value is
//   the next argument whatever it looks like (so `--gain -6` works).
// - A flag takes no value: `--progress=yes` is refused.
// - An option may be given once, unless it was declared repeatable.
// - Numbers are whole values: `3x`, ` 3`, `+3`, `0x10` and `3.` are
//   refused, as is a number outside its range.
// - `--help` (or `-h`) prints the usage to standard output and `--version`
//   the program's name and version; both end the program with 0 (a bad
//   option on the same line is still reported; missing operands are not).
// - An empty argument is refused, as an operand and as the value of a
//   text option.
// - `--` ends the options; `-` on its own is an operand (standard output
//   or input, as the program says), and so is an argument starting with
//   a dash and a digit (`-1`: a negative number such as embed's fill).
// - A bad command line is one line on standard error, "PROGRAM: reason",
//   naming the valid options where the option is unknown, and exit code
//   2 (UsageError).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace options {

inline constexpr int UsageError = 2;

// The project's version, as the build names it ("1.0").
const char* Version();

// A whole decimal number making up all of text, within [min, max].
bool ParseWholeNumber(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value);
// A decimal number ("-6", "2.5", "-0.75") making up all of text, within
// [min, max]; no exponent, infinity or NaN.
bool ParseDecimal(const std::string& text, double min, double max, double& value);

class Parser {
 public:
  // operands: how the operands read in the usage line ("IN.vgm OUT.wav";
  // empty when there are none); summary: one line on what the program does.
  Parser(std::string program, std::string operands, std::string summary);

  // A flag: *into becomes true when given.
  void Flag(const std::string& name, bool* into, const std::string& help);
  // Any non-empty text.
  void Text(const std::string& name, const std::string& metavar, std::string* into, const std::string& help);
  // A whole number in [min, max].
  void Number(const std::string& name, const std::string& metavar, std::int64_t min, std::int64_t max, int* into,
              const std::string& help);
  void Number(const std::string& name, const std::string& metavar, std::int64_t min, std::int64_t max,
              std::int64_t* into, const std::string& help);
  // A decimal number in [min, max].
  void Decimal(const std::string& name, const std::string& metavar, double min, double max, double* into,
               const std::string& help);
  // One of the given words; *into is its index.
  void Choice(const std::string& name, const std::string& metavar, const std::vector<std::string>& choices, int* into,
              const std::string& help);
  // One of the given whole numbers (as "44100", "48000").
  void NumberChoice(const std::string& name, const std::string& metavar, const std::vector<int>& choices, int* into,
                    const std::string& help);
  // Anything else: take(value, error) stores the value or explains in one
  // line what is wrong with it. A repeatable option calls it each time.
  void Custom(const std::string& name, const std::string& metavar,
              std::function<bool(const std::string& value, std::string& error)> take, const std::string& help,
              bool repeatable = false);

  // The operands, between min and max of them (max -1: any number).
  void Operands(std::vector<std::string>* into, int min, int max);
  // Lines added after the options in --help.
  void Epilogue(const std::string& text) { epilogue_ = text; }

  struct Outcome {
    enum Kind { Go, Help, Version, Error } kind = Go;
    std::string text;  // the usage, the version line, or the error (no newline)
  };
  // Parses argv[1..] without printing anything.
  Outcome Parse(int argc, const char* const* argv);
  // Parses; prints help, version or the error. An exit code when the
  // program should end now (0 after --help or --version, UsageError after
  // a bad command line), nothing when it should go on.
  std::optional<int> Run(int argc, const char* const* argv);

  // Reports a usage error found after parsing (options that do not go
  // together): "PROGRAM: message" on standard error; returns UsageError.
  int Fail(const std::string& message) const;

  // Whether an option was on the command line.
  bool Given(const std::string& name) const;
  std::string Usage() const;
  const std::string& Program() const { return program_; }

 private:
  struct Option {
    std::string name, metavar, help;
    bool takesValue = false, repeatable = false;
    std::function<bool(const std::string&, std::string&)> take;
    int seen = 0;
  };
  Option& Add(const std::string& name, const std::string& metavar, const std::string& help);
  Option* Find(const std::string& name);
  std::string ValidNames() const;

  std::string program_, operandsText_, summary_, epilogue_;
  std::vector<Option> options_;
  std::vector<std::string>* operands_ = nullptr;
  int minOperands_ = 0, maxOperands_ = 0;
};

}  // namespace options
