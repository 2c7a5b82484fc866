// The command-line rules every program shares.
#include <gtest/gtest.h>

#include <vector>

#include "tools/common/options.h"

namespace {

using Outcome = options::Parser::Outcome;

// Runs literal command lines through options::Parser and checks both the outcome it returns and
// the values it leaves in the bound variables. A Line puts the program name ahead of the words in
// a test's braces, and its implicit constructor lets such a list go straight to Program::Parse. A
// Program holds one parser and the variables it fills, so a test parses first and then reads the
// fields. The last test calls the two number functions directly.
struct Line {
  // Only the pointers are kept, so the words must outlive the Line, as string literals do. No null
  // pointer closes the array; argc() alone gives its length.
  std::vector<const char*> argv{"prog"};
  Line(std::initializer_list<const char*> args) { argv.insert(argv.end(), args); }
  int argc() const { return static_cast<int>(argv.size()); }
};

// A parser with one option of every kind, and fresh values to parse into.
struct Program {
  bool flag = false;
  std::string text;
  int number = 7;
  double decimal = 0;
  int rate = 48000;
  // An index into the choices, with -1 for none taken yet: "green" in {"red", "green"} gives 1.
  int word = -1;
  std::vector<std::string> repeated, operands;
  options::Parser parser{"prog", "IN OUT", "Does things."};

  // The parser keeps the addresses of this object's fields, and the --each callback keeps its this
  // pointer, so a copied Program would still fill the original.
  Program() {
    parser.Flag("--flag", &flag, "a flag");
    parser.Text("--text", "T", &text, "some text");
    parser.Number("--number", "N", 1, 16, &number, "a number");
    parser.Decimal("--gain", "DB", -60, 60, &decimal, "a decimal");
    parser.NumberChoice("--rate", "N", {44100, 48000}, &rate, "a rate");
    parser.Choice("--word", "W", {"red", "green"}, &word, "a word");
    parser.Custom(
        "--each", "X",
        [this](const std::string& v, std::string&) {
          repeated.push_back(v);
          return true;
        },
        "repeatable", true);
    // Exactly two operands: one alone is refused with "needs IN OUT", a third with "too many
    // arguments".
    parser.Operands(&operands, 2, 2);
  }
  Outcome Parse(const Line& line) { return parser.Parse(line.argc(), line.argv.data()); }
};

TEST(Options, BothSpellingsOfEveryKindOfValue) {
  const Line lines[] = {
      {"in", "--flag", "--text", "hello", "--number", "16", "--gain", "-6.5", "--rate", "44100", "--word", "green",
       "--each", "a", "--each", "b", "out"},
      {"--flag", "--text=hello", "--number=16", "--gain=-6.5", "--rate=44100", "--word=green", "--each=a", "in",
       "--each=b", "out"},
  };
  for (const Line& line : lines) {
    // A new Program for each line, so a value left by the first spelling can't pass for one parsed
    // from the second.
    Program p;
    const Outcome o = p.Parse(line);
    ASSERT_EQ(o.kind, Outcome::Go) << o.text;
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(p.text, "hello");
    EXPECT_EQ(p.number, 16);
    EXPECT_DOUBLE_EQ(p.decimal, -6.5);
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(p.word, 1);
    EXPECT_EQ(p.repeated, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.operands, (std::vector<std::string>{"in", "out"}));
    EXPECT_TRUE(p.parser.Given("--rate"));
  }
}

TEST(Options, DashIsAnOperandAndDoubleDashEndsTheOptions) {
  Program p;
  // The bare "--" is dropped and the "--flag" after it becomes the second operand, which is why
  // flag stays false.
  ASSERT_EQ(p.Parse({"-", "--", "--flag"}).kind, Outcome::Go);
  EXPECT_FALSE(p.flag);
  EXPECT_EQ(p.operands, (std::vector<std::string>{"-", "--flag"}));
}

TEST(Options, NegativeNumbersAreOperands) {
  Program p;
  // "-2" follows --gain and is taken as its value; the other two stand where an operand may, and
  // their digits keep them from being read as options.
  const Outcome o = p.Parse({"-1", "--gain", "-2", "-0.5"});
  ASSERT_EQ(o.kind, Outcome::Go) << o.text;
  EXPECT_EQ(p.operands, (std::vector<std::string>{"-1", "-0.5"}));
  EXPECT_DOUBLE_EQ(p.decimal, -2);
  EXPECT_EQ(p.Parse({"-1", "-x"}).text,
            "unknown option '-x' (valid: --flag, --text, --number, --gain, --rate, "
            "--word, --each, --help, --version)");
}

TEST(Options, RefusesEveryLooseCommandLineInOneLine) {
  struct Case {
    Line line;
    std::string says;
  };
  // The operands are in order in all but the last four cases, so in the others only the option can
  // cause the refusal. 99999999999999999999 is beyond 64 bits and must get the range message too,
  // not a wrapped value.
  const Case cases[] = {
      {{"in", "out", "--number", "3x"}, "--number takes a whole number from 1 to 16, not '3x'"},
      {{"in", "out", "--number", " 3"}, "not ' 3'"},
      {{"in", "out", "--number", "+3"}, "not '+3'"},
      {{"in", "out", "--number", "0x3"}, "not '0x3'"},
      {{"in", "out", "--number", "17"}, "from 1 to 16"},
      {{"in", "out", "--number", "99999999999999999999"}, "from 1 to 16"},
      {{"in", "out", "--number="}, "not ''"},
      {{"in", "out", "--gain", "1e3"}, "--gain takes a number from -60 to 60"},
      {{"in", "out", "--gain", "inf"}, "--gain takes"},
      {{"in", "out", "--gain", "3."}, "--gain takes"},
      {{"in", "out", "--gain", "61"}, "--gain takes"},
      {{"in", "out", "--rate", "44100.0"}, "--rate takes 44100 or 48000, not '44100.0'"},
      {{"in", "out", "--word", "blue"}, "--word takes red or green, not 'blue'"},
      {{"in", "out", "--flag=yes"}, "--flag takes no value"},
      {{"in", "out", "--help=1"}, "--help takes no value"},
      {{"in", "out", "--version=2"}, "--version takes no value"},
      {{"in", "out", "--number", "2", "--number=3"}, "--number is given more than once"},
      {{"in", "out", "--flag", "--flag"}, "--flag is given more than once"},
      {{"in", "out", "--text"}, "--text needs a value (T)"},
      {{"in", "out", "--text="}, "--text needs a non-empty value"},
      {{"in", "out", "--frobnicate"},
       "unknown option '--frobnicate' (valid: --flag, --text, --number, --gain, --rate, --word, --each, --help, "
       "--version)"},
      {{"in", "out", "-x"}, "unknown option '-x'"},
      {{"in"}, "needs IN OUT (see --help)"},
      {{"in", "out", "more"}, "too many arguments: 'more'"},
      {{"", "out"}, "an argument is empty (see --help)"},
      {{"in", "--", ""}, "an argument is empty (see --help)"},
  };
  for (const Case& c : cases) {
    Program p;
    const Outcome o = p.Parse(c.line);
    EXPECT_EQ(o.kind, Outcome::Error) << c.says;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    EXPECT_EQ(o.text.find('\n'), std::string::npos) << o.text;
  }
}

TEST(Options, HelpAndVersionWinOverOperandsButNotOverBadOptions) {
  Program p;
  // A bad option is refused whether it stands before --help or after it, so the parser can't stop
  // at the first --help.
  EXPECT_EQ(p.Parse({"--frobnicate", "--help"}).kind, Outcome::Error);
  EXPECT_EQ(p.Parse({"--help", "--number=0"}).kind, Outcome::Error);
  // Three operands are one too many for this parser, yet help is still given.
  const Outcome help2 = p.Parse({"--help", "extra", "operands", "galore"});
  ASSERT_EQ(help2.kind, Outcome::Help);
  EXPECT_EQ(help2.text.rfind("usage: prog [options] IN OUT\nDoes things.\n", 0), 0u) << help2.text;
  for (const char* name : {"--flag", "--text T", "--number N", "--gain DB", "--each X", "--help", "--version"}) {
    EXPECT_NE(help2.text.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  EXPECT_NE(help2.text.find("repeatable (repeatable)"), std::string::npos);
  const Outcome version = p.Parse({"--version"});
  ASSERT_EQ(version.kind, Outcome::Version);
  EXPECT_EQ(version.text, std::string("prog ") + options::Version());
  EXPECT_FALSE(std::string(options::Version()).empty());
}

TEST(Options, NumbersAreWholeValues) {
  std::int64_t v = 0;
  EXPECT_TRUE(options::ParseWholeNumber("-5", -10, 10, v));
  EXPECT_EQ(v, -5);
  EXPECT_TRUE(options::ParseWholeNumber("9223372036854775807", 0, INT64_MAX, v));
  EXPECT_EQ(v, INT64_MAX);
  // The last one is INT64_MAX + 1: with the range open to all 64 bits, the conversion itself has
  // to catch the overflow.
  for (const char* bad : {"", "-", "5 ", "5.0", "05x", "--5", "9223372036854775808"}) {
    EXPECT_FALSE(options::ParseWholeNumber(bad, INT64_MIN, INT64_MAX, v)) << bad;
  }
  double d = 0;
  EXPECT_TRUE(options::ParseDecimal("0.25", 0, 1, d));
  EXPECT_DOUBLE_EQ(d, 0.25);
  // 1e1 and 0x1p3 would be 10 and 8, inside the range, so it is their form that is refused. A
  // point needs digits on both sides.
  for (const char* bad : {"", ".5", "5.", "-", "nan", "1e1", "0x1p3", "1,5"}) {
    EXPECT_FALSE(options::ParseDecimal(bad, -100, 100, d)) << bad;
  }
}

}  // namespace
