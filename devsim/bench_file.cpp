/*
 * Turns the text of a bench file into per-camera configurations, then into a running Bench. Parser
 * first scans the raw lines for anything the INI reader would drop. It then walks the INI entries
 * in order, opening a BenchFileCamera at each new section and handing each key to the key table
 * through apply, which records the key's line; finish checks each section's keys against one
 * another afterwards. loadBenchFile reads the file, parses it with the file's directory as the
 * base for relative paths, and adds each camera to the bench. Every step stops at the first fault
 * and leaves its message in *error.
 */
#include "devsim/bench_file.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/ini.h"
#include "base/strings.h"
#include "devsim/bench_keys.h"

namespace devsim {
namespace {

// The directory part of a path, used to resolve relative file names: "benches/a.ini" gives
// "benches", "a.ini" gives ".", and "/a.ini" gives an empty string, so a relative name x then
// becomes "/x".
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Holds the state of one parse: each section's header line, the line of each applied key, and the
// keys seen in the current section. One Parser serves one call to parse, and error_ is written
// only when a step fails.
class Parser {
 public:
  Parser(std::string_view fileName, std::string baseDirectory, std::string* error)
      : fileName_(fileName), baseDirectory_(std::move(baseDirectory)), error_(error) {}

  // Returns the cameras in the order their sections first appear, or nullopt as soon as any check
  // fails.
  std::optional<std::vector<BenchFileCamera>> parse(std::string_view text) {
    if (!checkLines(text)) return std::nullopt;
    base::IniFile ini = base::IniFile::parse(text);
    std::vector<BenchFileCamera> cameras;
    for (const auto& e : ini.entries()) {
      if (e.section.empty()) {
        fail(e.line, e.key, "the key stands before any [camera.N]");
        return std::nullopt;
      }
      // A new camera starts when the entry's section differs from the last one, ignoring case; a
      // section met again after another one is refused, not merged.
      if (cameras.empty() || !base::iequals(cameras.back().section, e.section)) {
        for (const auto& c : cameras) {
          if (base::iequals(c.section, e.section)) {
            fail(e.line, e.key, "[" + e.section + "] is written twice");
            return std::nullopt;
          }
        }
        BenchFileCamera c;
        c.section = e.section;
        // checkLines filled sectionLines_ under the lower-cased name, so the camera gets its
        // header line for later messages.
        c.line = sectionLines_[base::toLower(e.section)];
        cameras.push_back(std::move(c));
        // Duplicate keys are counted per section, so the set restarts with each camera.
        seen_.clear();
      }
      if (!seen_.insert(base::toLower(e.key)).second) {
        fail(e.line, e.key, "the key is given twice in [" + e.section + "]");
        return std::nullopt;
      }
      if (!apply(cameras.back(), e)) return std::nullopt;
    }
    // A section with no keys yields no entry and so no camera; this pass catches it by checking
    // every recorded header against the cameras built.
    for (const auto& [name, line] : sectionLines_) {
      bool used = false;
      for (const auto& c : cameras) used = used || base::toLower(c.section) == name;
      if (!used) {
        failLine(line, "[" + name + "] has no keys");
        return std::nullopt;
      }
    }
    // Reached only by a file with no headers and no keys; failLine with 0 prints no line number.
    if (cameras.empty()) {
      failLine(0, "the bench has no [camera.N] section");
      return std::nullopt;
    }
    // Cross-key checks run only after every section is read, since keys may come in any order.
    for (auto& c : cameras) {
      if (!finish(c)) return std::nullopt;
    }
    return cameras;
  }

 private:
  // Lines the INI reader would skip silently are errors in a bench file.
  bool checkLines(std::string_view text) {
    int lineNo = 0;
    for (const std::string& raw : base::split(text, '\n')) {
      ++lineNo;
      std::string_view line = base::trim(raw);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        if (line.back() != ']') return failLine(lineNo, "the section header lacks its \"]\"");
        std::string name(base::trim(line.substr(1, line.size() - 2)));
        std::string_view rest = name;
        // The prefix may be in any case, and N runs from 0 to 9999 in decimal or 0x hex;
        // "Camera.03" passes, and it is a different section from "camera.3" because names are
        // compared as text.
        if (!base::istartsWith(rest, "camera.") || !parseBenchNumber(rest.substr(7), 0, 9999)) {
          return failLine(lineNo, "[" + name + "] is not a [camera.N] section");
        }
        // If the same header appears twice, emplace keeps the first line; parse reports the repeat
        // itself.
        sectionLines_.emplace(base::toLower(name), lineNo);
        continue;
      }
      if (line.find('=') == std::string_view::npos) {
        return failLine(lineNo, "\"" + std::string(line) + "\" is not a key = value line");
      }
      // A value may be empty here; each key decides whether it accepts that.
      if (base::trim(line.substr(0, line.find('='))).empty()) {
        return failLine(lineNo, "the line has no key");
      }
    }
    return true;
  }

  bool apply(BenchFileCamera& cam, const base::IniEntry& e) {
    // Keys are matched lower-cased, so "Chip" and "chip" are the same key, also for the duplicate
    // check.
    const std::string key = base::toLower(e.key);
    const BenchKey* known = findBenchKey(key);
    if (!known) return fail(e.line, e.key, "unknown key");
    std::string why = applyBenchKey(
        *known, cam,
        BenchValue{.key = key, .text = e.value, .line = e.line, .baseDirectory = baseDirectory_});
    if (!why.empty()) return fail(e.line, e.key, why);
    // Only applied keys get a line, and finish treats a missing entry as an absent key.
    keyLines_[cam.section + key] = e.line;
    return true;
  }

  // Checks between keys of one section.
  bool finish(BenchFileCamera& cam) {
    CameraConfig& c = cam.config;
    // Gives the line of a key in this section, or 0 when the key was not given, so the result
    // doubles as a presence flag.
    auto line = [&](const char* key) {
      auto it = keyLines_.find(cam.section + key);
      return it == keyLines_.end() ? 0 : it->second;
    };
    if (c.chipCode == 0) return failLine(cam.line, "[" + cam.section + "] has no chip key");
    if (c.variant != 0 && !findIdentity(c.chipCode, c.variant)) {
      return fail(line("variant"), "variant",
                  base::format("chip %d has no variant \"%c\"", c.chipCode, c.variant));
    }
    // Either secure_mode or sign_key sets secure; the message points at whichever of them was
    // given, secure_mode first.
    if (c.secure && c.chipCode != 113) {
      const int at = line("secure_mode") ? line("secure_mode") : line("sign_key");
      return fail(at, line("secure_mode") ? "secure_mode" : "sign_key",
                  "secure_mode and sign_key are for chip 113");
    }
    // Exactly one of flash and flash_id must appear; flash_id needs flash_size, and a built-in
    // flash type refuses it. So flash alone passes, flash_id with flash_size passes, and flash
    // with flash_size is refused.
    const int type = line("flash"), id = line("flash_id"), size = line("flash_size");
    if (type && id) return fail(id, "flash_id", "give either flash or flash_id");
    if (!type && !id) {
      return failLine(cam.line, "[" + cam.section + "] has neither flash nor flash_id");
    }
    if (id && !size) return fail(id, "flash_id", "flash_id needs flash_size");
    if (type && size) {
      return fail(size, "flash_size", "flash_size goes with flash_id; a flash type has its size");
    }
    // No key sets the flash side's chip code; it is copied from the camera here.
    c.flash.chipCode = c.chipCode;
    const int module = line("module"), moduleFile = line("module_file"),
              moduleSize = line("module_size");
    // module_file and module_size count only when module = 1 has turned the module on.
    if ((moduleFile || moduleSize) && !c.extension.module) {
      return fail(moduleFile ? moduleFile : moduleSize, moduleFile ? "module_file" : "module_size",
                  "needs module = 1");
    }
    if (c.extension.module && c.chipCode != 108) {
      return fail(module, "module", "only chip 108 is a module");
    }
    if (c.extendedStrap && c.chipCode != 110) {
      return fail(line("extended"), "extended", "only chip 110 has the extended-mode strap");
    }
    return true;
  }

  bool fail(int line, const std::string& key, const std::string& why) {
    *error_ = base::format("%.*s line %d, key \"%s\": %s", int(fileName_.size()), fileName_.data(),
                           line, key.c_str(), why.c_str());
    return false;
  }
  bool failLine(int line, const std::string& why) {
    *error_ = line > 0
                  ? base::format("%.*s line %d: %s", int(fileName_.size()), fileName_.data(), line,
                                 why.c_str())
                  : base::format("%.*s: %s", int(fileName_.size()), fileName_.data(), why.c_str());
    return false;
  }

  std::string_view fileName_;
  std::string baseDirectory_;
  std::string* error_;
  std::map<std::string, int> sectionLines_;
  std::map<std::string, int> keyLines_;
  std::set<std::string> seen_;
};

}  // namespace

std::optional<std::vector<BenchFileCamera>> parseBenchFile(std::string_view text,
                                                           std::string_view fileName,
                                                           const std::string& baseDirectory,
                                                           std::string* error) {
  Parser parser(fileName, baseDirectory, error);
  return parser.parse(text);
}

std::unique_ptr<Bench> loadBenchFile(const std::string& path, std::string* error,
                                     FlashFactory flashFactory, BootCheck bootCheck) {
  // Opened in binary mode and read whole, so the parser gets the text exactly as stored.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the bench file " + path;
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto cameras = parseBenchFile(text.str(), path, directoryOf(path), error);
  if (!cameras) return nullptr;
  auto bench = std::make_unique<Bench>(std::move(flashFactory), std::move(bootCheck));
  for (const auto& cam : *cameras) {
    std::string why;
    // addCamera returns a negative index on failure; the message points at the section's header
    // line, not at any single key.
    int index = bench->addCamera(cam.config, &why);
    if (index < 0) {
      *error = base::format("%s line %d, [%s]: %s", path.c_str(), cam.line, cam.section.c_str(),
                            why.c_str());
      return nullptr;
    }
    // Nothing reads a file bench's transfer log: keep it small, so that the simulation of a
    // large image costs what the tool costs, not a record per transfer.
    bench->camera(index).boundLog(kBenchFileKeptTransfers);
    // The flip comes after addCamera because it works on the flash of the camera just built.
    if (cam.flip) {
      Camera& camera = bench->camera(index);
      camera.flipFlashBits(cam.flip->offset, cam.flip->length, cam.flip->seed);
      bench->powerCycle(index);  // it boots from the damaged flash
    }
  }
  return bench;
}

}  // namespace devsim
