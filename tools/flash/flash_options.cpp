/*
 * Parses the flash tool's command line into Options and holds its help text. parseOptions walks
 * the arguments once: flags set booleans, options taking a value read it through takeOptionValue,
 * and anything else not starting with '-' becomes a positional word. Options and words may be
 * interleaved in any order. After the walk, --help or --version skip every further check.
 * Otherwise the first word is the verb and a second word, where allowed, is the FILE. Each error
 * returns nullopt with the message in *error.
 */
#include "tools/flash/flash_options.h"

#include <cstdlib>

#include "tools/option_value.h"

namespace flash_tool {

namespace {

// An optional 0x or 0X prefix, then 1 to 4 hex digits: "0x1bcf" gives 0x1BCF. "0x" (empty),
// "12345" (5 digits), "-1" and " 1" are rejected. Four digits cannot overflow 16 bits.
bool parseHex16(const std::string& text, uint16_t* out) {
  std::string t = text;
  if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
  if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *out = static_cast<uint16_t>(std::strtoul(t.c_str(), nullptr, 16));
  return true;
}

}  // namespace

// A string literal with static storage, so callers may keep the pointer.
const char* helpText() {
  return "Usage: tarnwick-flash [OPTIONS] VERB [FILE]\n"
         "Reads, checks, writes and restores the firmware store of one camera.\n"
         "\n"
         "Verbs:\n"
         "  info            chip code and variant, flash part and size, firmware identity and\n"
         "                  versions, which stores the camera has and which can be read\n"
         "  read FILE       the whole store holding the firmware into FILE\n"
         "  verify FILE     compares the store with FILE (FILE may be shorter: an image)\n"
         "  write FILE      writes the image FILE through the library's download, after the\n"
         "                  readiness checks of an update and a backup of the store\n"
         "  backup          reads the store into a backup (as write and restore do first) and\n"
         "                  prints its path\n"
         "  restore [BACKUP]\n"
         "                  writes a backup back (default: the latest backup of this camera),\n"
         "                  after checking it belongs to this camera and its SHA-256\n"
         "\n"
         "Options:\n"
         "  --camera HUB:PORT  the camera on this port (\"1-3:2\", as tarnwick-station\n"
         "                  --position writes it); without it, the only camera found\n"
         "  --vid HEX, --pid HEX  only cameras with this USB identity\n"
         "  --force         write an image whose USB identity or chip generation does not fit\n"
         "                  the camera, or restore a backup of another camera (never one whose\n"
         "                  checksum is wrong)\n"
         "  --no-backup     write or restore without reading the store first\n"
         "  --store NAME    read or verify another of the camera's stores (info lists them:\n"
         "                  spi_flash, otp, eeprom, module_flash)\n"
         "  --backup-dir DIR  backups go to (and restore looks in) DIR (default\n"
         "                  $XDG_STATE_HOME/tarnwick/backups, or ~/.local/state/tarnwick/backups)\n"
         "  --plain         plain progress lines even on a terminal\n"
         "  --help, --version\n"
         "\n"
         "TARNWICK_SIM=<bench file> works as for tarnwick: the cameras of the simulated bench.\n"
         "Every write and restore is recorded in the update history (tarnwick-history).\n"
         "The store holding the firmware is the serial flash (chip 110: with its device prefix\n"
         "and slots; chip 111: read through its 64 KB banks), or on chip 114 the store its strap\n"
         "selects: the serial flash, the OTP cells (read, never restored) or the EEPROM.\n"
         "\n"
         "Exit status:\n"
         "  0  done (verify: the store holds FILE)\n"
         "  1  the camera failed the operation (read, download or reset)\n"
         "  2  usage error\n"
         "  3  no camera found, none at --camera, or more than one (give --camera)\n"
         "  4  refused: the image or backup does not fit the camera, the flash is protected,\n"
         "     or the store cannot be read or restored (OTP cells; chip 113 with a boot\n"
         "     header; a chip 108 whose module holds the firmware)\n"
         "  5  verify: the store differs from FILE\n"
         "  6  FILE or a backup cannot be read or written\n";
}

// Repeated options overwrite earlier ones, so the last --store, --backup-dir, --camera, --vid or
// --pid wins.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) { return tools::takeOptionValue(args, i, out, error); };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--no-backup") {
      o.noBackup = true;
    } else if (a == "--plain") {
      o.plain = true;
    } else if (a == "--store") {
      if (!value(&o.store)) return std::nullopt;
    } else if (a == "--backup-dir") {
      if (!value(&o.backupDir)) return std::nullopt;
    } else if (a == "--camera") {
      if (!value(&v)) return std::nullopt;
      o.camera = app::parseCameraPosition(v);
      if (!o.camera) {
        *error = "--camera \"" + v + "\" is not HUB:PORT";
        return std::nullopt;
      }
    } else if (a == "--vid" || a == "--pid") {
      // --vid and --pid share the parsing; a is used to pick the field and to name the option in
      // the error.
      if (!value(&v)) return std::nullopt;
      uint16_t id = 0;
      if (!parseHex16(v, &id)) {
        *error = a + " \"" + v + "\" is not a hexadecimal number of 16 bits";
        return std::nullopt;
      }
      (a == "--vid" ? o.vid : o.pid) = id;
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option \"" + a + "\"";
      return std::nullopt;
    } else {
      words.push_back(a);
    }
  }
  // --help or --version succeeds even with no verb, an unknown verb or extra words.
  if (o.help || o.version) return o;
  if (words.empty()) {
    *error = "a verb is needed (info, read, verify, write, backup, restore)";
    return std::nullopt;
  }
  o.verb = words[0];
  // read, verify and write need a FILE, restore may take one, and info and backup take none.
  // "restore" alone passes, "info x" has too many arguments, and "write" alone needs a FILE.
  const bool needsFile = o.verb == "read" || o.verb == "verify" || o.verb == "write";
  const bool mayHaveFile = needsFile || o.verb == "restore";
  if (!mayHaveFile && o.verb != "info" && o.verb != "backup") {
    *error = "unknown verb \"" + o.verb + "\"";
    return std::nullopt;
  }
  if (words.size() > (mayHaveFile ? 2u : 1u)) {
    *error = "too many arguments for " + o.verb;
    return std::nullopt;
  }
  // Two words can only reach here for verbs that may take a file, because of the count check
  // above.
  if (words.size() == 2) o.file = words[1];
  // An explicit empty argument counts as a missing FILE.
  if (needsFile && o.file.empty()) {
    *error = o.verb + " needs a FILE";
    return std::nullopt;
  }
  return o;
}

}  // namespace flash_tool
