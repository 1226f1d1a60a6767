/*
 * Parses the options of the history tool and prints the recorded write attempts in one of three
 * formats. run opens the database read-only with a callback that marks any reported problem as a
 * failure, lists the entries matching the filter, and renders each with jsonLine, csvLine or
 * tableLine into one string written at once. A missing database file is not an error: a note goes
 * to err and the empty listing is still printed, which for CSV is just the header.
 */
#include "tools/history/history_cli.h"

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "base/strings.h"
#include "history/state_dir.h"
#include "tools/option_value.h"

namespace history_tool {

namespace {

using ordered_json = nlohmann::ordered_json;

// The four words --outcome accepts; parseOptions compares its value against them exactly.
constexpr const char* kOutcomes[] = {history::kOutcomePass, history::kOutcomeFail,
                                     history::kOutcomeInterrupted, history::kOutcomeRunning};

// Empty text becomes JSON null, so absent fields read null rather than "".
ordered_json orNull(const std::string& text) { return text.empty() ? ordered_json() : ordered_json(text); }

// Empty while the attempt has no end time; jsonLine turns that into null.
std::string endedText(const history::Entry& e) {
  return e.endedUs ? history::utcText(*e.endedUs) : std::string();
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& text) {
  // Fields without special characters pass unchanged; otherwise each quote is doubled and the
  // field wrapped, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const char* helpText() {
  return "Usage: tarnwick-history [OPTIONS]\n"
         "Lists every recorded attempt to write a camera (tarnwick, tarnwick-station runs,\n"
         "tarnwick-flash), newest first.\n"
         "\n"
         "  --db FILE          the history database (default\n"
         "                     $XDG_STATE_HOME/tarnwick/history.sqlite, or\n"
         "                     ~/.local/state/tarnwick/history.sqlite)\n"
         "  --camera TEXT      only this camera: its USB identity (1BCF:2C99), serial or\n"
         "                     position (HUB:PORT, as tarnwick-station writes it)\n"
         "  --outcome WORD     only attempts that ended so: pass, fail, interrupted (its\n"
         "                     process ended before the attempt did) or running\n"
         "  --since TIME       only attempts started at or after TIME (UTC: 2026-12-13,\n"
         "                     2026-12-13T08:00:00, or seconds since 1970)\n"
         "  --until TIME       only attempts started before TIME\n"
         "  --json             one JSON object per line\n"
         "  --csv              comma-separated values with a header line\n"
         "  --help, --version\n"
         "\n"
         "JSON fields: id, tool, camera, serial, position, platform (\"\" for real cameras,\n"
         "\"sim:<bench file>\" in simulation), chip, old_version, new_version, image_sha256,\n"
         "outcome, outcome_code, outcome_text, started, ended (null while open), backup.\n"
         "\n"
         "Exit status: 0 listed (also when nothing is recorded yet), 1 the history cannot be\n"
         "read, 2 usage error.\n";
}

// Walks the arguments once and rejects any positional argument, unknown option, unknown outcome or
// unreadable time with a message in *error. Repeated options overwrite: the last --db, --camera,
// --outcome or format flag wins, so --json --csv gives CSV.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) { return tools::takeOptionValue(args, i, out, error); };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--json") {
      o.format = Format::kJson;
    } else if (a == "--csv") {
      o.format = Format::kCsv;
    } else if (a == "--db") {
      if (!value(&o.db)) return std::nullopt;
    } else if (a == "--camera") {
      if (!value(&o.filter.camera)) return std::nullopt;
    } else if (a == "--outcome") {
      if (!value(&v)) return std::nullopt;
      bool known = false;
      for (const char* w : kOutcomes) known = known || v == w;
      if (!known) {
        *error = "unknown outcome \"" + v + "\" (pass, fail, interrupted, running)";
        return std::nullopt;
      }
      o.filter.outcome = v;
    } else if (a == "--since" || a == "--until") {
      if (!value(&v)) return std::nullopt;
      const std::optional<int64_t> t = history::parseTime(v);
      if (!t) {
        *error = "cannot read the time \"" + v + "\"";
        return std::nullopt;
      }
      (a == "--since" ? o.filter.sinceUs : o.filter.untilUs) = t;
    } else {
      *error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  return o;
}

std::string jsonLine(const history::Entry& e) {
  ordered_json j;
  j["id"] = e.id;
  j["tool"] = e.attempt.tool;
  j["camera"] = e.attempt.camera;
  j["serial"] = orNull(e.attempt.serial);
  j["position"] = orNull(e.attempt.position);
  j["platform"] = e.attempt.platform;
  j["chip"] = orNull(e.attempt.chip);
  j["old_version"] = orNull(e.attempt.oldVersion);
  j["new_version"] = orNull(e.attempt.newVersion);
  j["image_sha256"] = orNull(e.attempt.imageSha256);
  j["outcome"] = e.outcome();
  j["outcome_code"] = e.outcomeCode ? ordered_json(*e.outcomeCode) : ordered_json();
  j["outcome_text"] = orNull(e.outcomeText);
  j["started"] = history::utcText(e.startedUs);
  j["ended"] = orNull(endedText(e));
  j["backup"] = orNull(e.attempt.backup);
  // Compact, on one line; the replace handler substitutes invalid UTF-8 in stored text instead of
  // throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// CRLF line ends as in csvLine; the column order must match the fields array there.
std::string csvHeader() {
  return "id,tool,camera,serial,position,platform,chip,old_version,new_version,image_sha256,"
         "outcome,outcome_code,outcome_text,started,ended,backup\r\n";
}

std::string csvLine(const history::Entry& e) {
  // Unlike the JSON form, empty values stay empty fields here rather than null.
  const std::string fields[] = {
      std::to_string(e.id),       e.attempt.tool,        e.attempt.camera,
      e.attempt.serial,           e.attempt.position,    e.attempt.platform,
      e.attempt.chip,             e.attempt.oldVersion,  e.attempt.newVersion,
      e.attempt.imageSha256,      e.outcome(),
      e.outcomeCode ? std::to_string(*e.outcomeCode) : std::string(),
      e.outcomeText,              history::utcText(e.startedUs),
      endedText(e),               e.attempt.backup};
  std::string line;
  for (size_t i = 0; i < std::size(fields); ++i) line += (i == 0 ? "" : ",") + csvField(fields[i]);
  return line + "\r\n";
}

std::string tableHeader() {
  return base::format("%-24s %-11s %-10s %-12s %-9s %s\n", "STARTED", "OUTCOME", "CAMERA",
                      "POSITION", "VERSIONS", "DETAILS");
}

// Details start with the tool, add the outcome text and code only once a code is recorded, then
// serial, backup and platform when present. Versions print as old>new, e.g. 0100>0102, or just >
// when both are empty.
std::string tableLine(const history::Entry& e) {
  std::string details = e.attempt.tool;
  if (e.outcomeCode) details += ": " + e.outcomeText + " (" + std::to_string(*e.outcomeCode) + ")";
  if (!e.attempt.serial.empty()) details += "; serial " + e.attempt.serial;
  if (!e.attempt.backup.empty()) details += "; backup " + e.attempt.backup;
  if (!e.attempt.platform.empty()) details += "; " + e.attempt.platform;
  const std::string versions = e.attempt.oldVersion + ">" + e.attempt.newVersion;
  return base::format("%-24s %-11s %-10s %-12s %-9s %s\n", history::utcText(e.startedUs).c_str(),
                      e.outcome().c_str(), e.attempt.camera.c_str(),
                      e.attempt.position.empty() ? "-" : e.attempt.position.c_str(),
                      versions.c_str(), details.c_str());
}

// An empty path, with no --db and no default, is a usage error. An unusable database, any problem
// the callback reports while listing, or a failed flush of out all give kUnreadable.
int run(const Options& options, std::FILE* out, std::FILE* err) {
  const std::string path = options.db.empty() ? history::defaultHistoryPath() : options.db;
  std::vector<history::Entry> entries;
  if (path.empty()) {
    std::fprintf(err, "tarnwick-history: no state folder (set XDG_STATE_HOME or HOME), or give --db\n");
    return exit_status::kUsage;
  }
  if (!base::fileExists(path)) {
    std::fprintf(err, "tarnwick-history: nothing recorded yet (%s does not exist)\n", path.c_str());
  } else {
    bool failed = false;
    std::unique_ptr<history::HistoryDb> db = history::HistoryDb::open(
        path,
        [&](const std::string& text) {
          failed = true;
          std::fprintf(err, "tarnwick-history: %s\n", text.c_str());
        },
        /*readOnly=*/true);
    if (!db->usable()) return exit_status::kUnreadable;
    entries = db->list(options.filter);
    // The callback may fire during list as well as open, so failed is checked only after listing.
    if (failed) return exit_status::kUnreadable;
  }
  std::string text;
  if (options.format == Format::kCsv) text += csvHeader();
  // The table header appears only when there are rows, whereas CSV always carries its header.
  if (options.format == Format::kTable && !entries.empty()) text += tableHeader();
  for (const history::Entry& e : entries) {
    switch (options.format) {
      case Format::kJson: text += jsonLine(e); break;
      case Format::kCsv: text += csvLine(e); break;
      case Format::kTable: text += tableLine(e); break;
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fflush(out) == 0 ? exit_status::kOk : exit_status::kUnreadable;
}

}  // namespace history_tool
