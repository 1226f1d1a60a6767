// The keys of a bench file's [camera.N] section, as a table: each key's name, the form and range
// of its value, what it does, and where it goes in the camera's configuration. The table is the
// keys' documentation (devsim/README.md describes the file around it); the bench file reader
// (bench_file.cpp) looks every key up here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devsim/bench_file.h"

namespace devsim {

// A value as a key's setter gets it: the number or the word it was read as, and the text.
struct BenchValue {
  std::string_view key;   // lower case, as written (reg.XXXX with its address)
  std::string_view text;  // the whole value
  uint64_t number = 0;    // kNumber, kHexDigits: the number; kWord: the index of the word
  int line = 0;           // line of the key in the file
  const std::string& baseDirectory;  // relative file names are taken from here
  std::optional<std::string> culprit =
      std::nullopt;           // kText: the part of the value refused (else all of it)
  const char* why = nullptr;  // kText: a reason other than the key's refusal
};

struct BenchKey {
  enum class Form {
    kNumber,     // decimal or 0x-hex, from `min` to `max`, a multiple of `step`
    kHexDigits,  // exactly `min` hex digits (with or without "0x")
    kWord,       // one of the words in `words` ("|" between them), in any case
    kText,       // read by the setter itself
  };
  const char* name;  // lower case; "reg." stands for every reg.XXXX
  Form form;
  uint64_t min = 0;
  uint64_t max = 0;
  uint64_t step = 1;
  const char* words = "";
  // Why a value is refused; "{}" stands for the refused value (or part of it) in quotes.
  const char* refusal;
  const char* meaning;  // what the key does
  // Puts the value into the camera; false: the value is refused (kText only).
  bool (*set)(BenchFileCamera& camera, BenchValue& value);
};

// A number as bench files write them (decimal, or hexadecimal with "0x") from lo to hi.
std::optional<uint64_t> parseBenchNumber(std::string_view text, uint64_t lo, uint64_t hi);

// The key of the table a (lower-case) key is, or nullptr for an unknown key.
const BenchKey* findBenchKey(std::string_view key);

// Reads the value in the key's form and applies it. Empty on success, else why it is refused.
std::string applyBenchKey(const BenchKey& key, BenchFileCamera& camera, BenchValue value);

}  // namespace devsim
