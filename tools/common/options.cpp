#include "tools/common/options.h"
#include "platform/printable.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#ifndef SEEDSPROUT_VERSION
#error "the build defines SEEDSPROUT_VERSION"
#endif

namespace options {

const char* Version() { return SEEDSPROUT_VERSION; }

bool ParseWholeNumber(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  // from_chars takes no '+' and no blanks, and stops at the first
  // character that is not a digit; the whole text must be the number.
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
  if (ec != std::errc{} || ptr != end || v < min || v > max) return false;
  value = v;
  return true;
}

bool ParseDecimal(const std::string& text, double min, double max, double& value) {
  // Digits, at most one point with digits on both sides, an optional
  // leading minus: nothing from_chars would also take as "inf" or "1e5".
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  bool digitsBefore = false, point = false, digitsAfter = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      (point ? digitsAfter : digitsBefore) = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digitsBefore || (point && !digitsAfter)) return false;
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc{} || ptr != end || !std::isfinite(v) || v < min || v > max) return false;
  value = v;
  return true;
}

Parser::Parser(std::string program, std::string operands, std::string summary)
    : program_(std::move(program)), operandsText_(std::move(operands)), summary_(std::move(summary)) {}

Parser::Option& Parser::Add(const std::string& name, const std::string& metavar, const std::string& help) {
  Option o;
  o.name = name;
  o.metavar = metavar;
  o.help = help;
  o.takesValue = !metavar.empty();
  options_.push_back(std::move(o));
  return options_.back();
}

void Parser::Flag(const std::string& name, bool* into, const std::string& help) {
  Add(name, "", help).take = [into](const std::string&, std::string&) {
    *into = true;
    return true;
  };
}

void Parser::Text(const std::string& name, const std::string& metavar, std::string* into, const std::string& help) {
  Add(name, metavar, help).take = [name, into](const std::string& value, std::string& error) {
    if (value.empty()) {
      error = name + " needs a non-empty value";
      return false;
    }
    *into = value;
    return true;
  };
}

void Parser::Number(const std::string& name, const std::string& metavar, std::int64_t min, std::int64_t max,
                    std::int64_t* into, const std::string& help) {
  Add(name, metavar, help).take = [=](const std::string& value, std::string& error) {
    if (!ParseWholeNumber(value, min, max, *into)) {
      error = name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
              value + "'";
      return false;
    }
    return true;
  };
}

void Parser::Number(const std::string& name, const std::string& metavar, std::int64_t min, std::int64_t max, int* into,
                    const std::string& help) {
  Add(name, metavar, help).take = [=](const std::string& value, std::string& error) {
    std::int64_t v = 0;
    if (!ParseWholeNumber(value, min, max, v)) {
      error = name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
              value + "'";
      return false;
    }
    *into = static_cast<int>(v);
    return true;
  };
}

void Parser::Decimal(const std::string& name, const std::string& metavar, double min, double max, double* into,
                     const std::string& help) {
  Add(name, metavar, help).take = [=](const std::string& value, std::string& error) {
    if (!ParseDecimal(value, min, max, *into)) {
      char range[64];
      std::snprintf(range, sizeof range, "%g to %g", min, max);
      error = name + " takes a number from " + range + ", not '" + value + "'";
      return false;
    }
    return true;
  };
}

namespace {

std::string Alternatives(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

void Parser::Choice(const std::string& name, const std::string& metavar, const std::vector<std::string>& choices,
                    int* into, const std::string& help) {
  Add(name, metavar, help).take = [=](const std::string& value, std::string& error) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == value) {
        *into = static_cast<int>(i);
        return true;
      }
    }
    error = name + " takes " + Alternatives(choices) + ", not '" + value + "'";
    return false;
  };
}

void Parser::NumberChoice(const std::string& name, const std::string& metavar, const std::vector<int>& choices,
                          int* into, const std::string& help) {
  std::vector<std::string> words;
  for (int c : choices) words.push_back(std::to_string(c));
  Add(name, metavar, help).take = [=](const std::string& value, std::string& error) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == value) {
        *into = choices[i];
        return true;
      }
    }
    error = name + " takes " + Alternatives(words) + ", not '" + value + "'";
    return false;
  };
}

void Parser::Custom(const std::string& name, const std::string& metavar,
                    std::function<bool(const std::string&, std::string&)> take, const std::string& help,
                    bool repeatable) {
  Option& o = Add(name, metavar, help);
  o.take = std::move(take);
  o.repeatable = repeatable;
}

void Parser::Operands(std::vector<std::string>* into, int min, int max) {
  operands_ = into;
  minOperands_ = min;
  maxOperands_ = max;
}

Parser::Option* Parser::Find(const std::string& name) {
  for (Option& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

bool Parser::Given(const std::string& name) const {
  for (const Option& o : options_) {
    if (o.name == name) return o.seen > 0;
  }
  return false;
}

std::string Parser::ValidNames() const {
  std::string names;
  for (const Option& o : options_) names += o.name + ", ";
  return names + "--help, --version";
}

std::string Parser::Usage() const {
  std::string text = "usage: " + program_ + (options_.empty() ? "" : " [options]") +
                     (operandsText_.empty() ? "" : " " + operandsText_) + "\n" + summary_ + "\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& o : options_) {
    rows.emplace_back(o.name + (o.takesValue ? " " + o.metavar : ""), o.help + (o.repeatable ? " (repeatable)" : ""));
  }
  rows.emplace_back("--help", "this text");
  rows.emplace_back("--version", "the program's version");
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  for (const auto& r : rows) {
    text += "  " + r.first + std::string(width - r.first.size() + 2, ' ');
    // A help text may hold line breaks; later lines line up under the first.
    for (char c : r.second) {
      text += c;
      if (c == '\n') text += std::string(width + 4, ' ');
    }
    text += "\n";
  }
  if (!epilogue_.empty()) text += epilogue_ + (epilogue_.back() == '\n' ? "" : "\n");
  return text;
}

Parser::Outcome Parser::Parse(int argc, const char* const* argv) {
  for (Option& o : options_) o.seen = 0;
  std::vector<std::string> operands;
  bool helpGiven = false, versionGiven = false, optionsEnded = false;
  const auto error = [](std::string text) { return Outcome{Outcome::Error, std::move(text)}; };

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A negative number is an operand, not an option.
    const bool negativeNumber = arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9';
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-' || negativeNumber) {
      // Every operand names something (a file, a folder, a symbol): an
      // empty one is a slip (an unset variable), never the current folder
      // nor the file-system root once a tool adds to it.
      if (arg.empty()) return error("an argument is empty (see --help)");
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    }
    if (name == "--help" || name == "-h" || name == "--version") {
      if (inlineValue) return error(name + " takes no value");
      (name == "--version" ? versionGiven : helpGiven) = true;
      continue;
    }
    Option* o = Find(name);
    if (!o) return error("unknown option '" + name + "' (valid: " + ValidNames() + ")");
    if (o->seen > 0 && !o->repeatable) return error(name + " is given more than once");
    ++o->seen;
    if (!o->takesValue) {
      if (inlineValue) return error(name + " takes no value");
    } else if (!inlineValue) {
      if (i + 1 >= argc) return error(name + " needs a value (" + o->metavar + ")");
      value = argv[++i];
    }
    std::string reason;
    if (!o->take(value, reason)) return error(reason.empty() ? name + ": bad value '" + value + "'" : reason);
  }
  // --help and --version win over missing or extra operands: people add
  // them to a half-typed command line to find out what is right.
  if (helpGiven) return Outcome{Outcome::Help, Usage()};
  if (versionGiven) return Outcome{Outcome::Version, program_ + " " + Version()};

  const int count = static_cast<int>(operands.size());
  if (count < minOperands_ || (maxOperands_ >= 0 && count > maxOperands_)) {
    if (maxOperands_ == 0) return error("unexpected argument '" + operands.front() + "' (see --help)");
    if (count > maxOperands_ && maxOperands_ >= 0) {
      return error("too many arguments: '" + operands[static_cast<std::size_t>(maxOperands_)] + "' (needs " +
                   operandsText_ + "; see --help)");
    }
    return error("needs " + operandsText_ + " (see --help)");
  }
  if (operands_) *operands_ = std::move(operands);
  return Outcome{};
}

std::optional<int> Parser::Run(int argc, const char* const* argv) {
  const Outcome outcome = Parse(argc, argv);
  switch (outcome.kind) {
    case Outcome::Go: return std::nullopt;
    case Outcome::Help:
    case Outcome::Version: {
      std::printf("%s%s", outcome.text.c_str(), outcome.kind == Outcome::Version ? "\n" : "");
      errno = 0;
      if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
      const int reason = errno != 0 ? errno : EIO;
      std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_.c_str(), std::strerror(reason));
      return UsageError;
    }
    case Outcome::Error: break;
  }
  return Fail(outcome.text);
}

int Parser::Fail(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), pc::Printable(message).c_str());
  return UsageError;
}

}  // namespace options
