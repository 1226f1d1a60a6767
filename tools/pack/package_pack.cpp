/*
 * Implements the pack command line. runPackCommand accepts the three inspect commands only with
 * their exact argument counts and rejects any other leading option; otherwise it treats args[0] as
 * OUT and builds. The build reads settings and key, checks the source, and copies it to a work
 * file beside OUT. It then stores entries, targets, settings and title through a PackageWriter,
 * stopping at the first failure, then signs or drops a stale signature and renames the work file
 * onto OUT. The inspect commands list a package, check its entry digests, or copy one raw
 * resource.
 */
#include "tools/pack/package_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/window_title.h"
#include "base/bytes.h"
#include "base/paths.h"
#include "base/strings.h"
#include "package/package.h"
#include "package/package_image.h"
#include "package/package_writer.h"
#include "sys/resource_store_strings.h"
#include "trust/package_signature.h"
#include "trust/package_signing.h"

namespace app {
namespace {

// Exit codes: 0 on success, 1 when the work fails, and 2 for a usage error or a bad
// --dump-resource type or id.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: tarnwick-pack OUT --from EXE [--entry K=FILE]... [--targets VIDPID[,VIDPID]...]\n"
    "                     [--title TEXT] [--settings FILE] [--sign KEY]\n"
    "       tarnwick-pack --list EXE\n"
    "       tarnwick-pack --verify EXE\n"
    "       tarnwick-pack --dump-resource EXE TYPE ID OUT\n"
    "--sign KEY signs the package with KEY, a PEM Ed25519 private key (openssl genpkey\n"
    "-algorithm ed25519); tarnwick checks the signature against the public keys in\n"
    "/etc/tarnwick/trusted-keys. Without --sign, a signature the changes no longer match is\n"
    "removed.\n";

// The options of the build command; each takes a value.
constexpr std::string_view kBuildOptions[] = {"--from",  "--entry",    "--targets",
                                              "--title", "--settings", "--sign"};
// The commands that inspect a package, with the number of arguments after them.
struct InspectCommand {
  std::string_view name;
  size_t arguments;
};
// These counts exclude the command name and feed only the error message. The size checks in
// runPackCommand (2 and 5) include the name and must agree with them.
constexpr InspectCommand kInspectCommands[] = {
    {"--list", 1}, {"--verify", 1}, {"--dump-resource", 4}};

struct EntryArg {
  unsigned k = 0;
  std::string file;
};

// The optional fields tell "not given" from empty. An absent --targets leaves the package's list
// alone, while --targets "" stores an empty list.
struct BuildArgs {
  std::string out;
  std::string from;
  std::vector<EntryArg> entries;
  std::optional<std::vector<editor::TargetIdentity>> targets;
  std::optional<std::string> title;
  std::optional<std::string> settingsFile;
  std::optional<std::string> signKey;
};

// Accepts decimal only, at most five digits, so the unsigned value cannot overflow; limit is
// exclusive. With limit 0x10000, "65535" passes, "65536" fails, and "100000" fails on length.
std::optional<unsigned> parseIndex(std::string_view s, unsigned limit) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  if (v >= limit) return std::nullopt;
  return v;
}

// Each comma-separated item must be exactly eight hex digits; the high word becomes vid and the
// low word pid, so "1234ABCD" gives vid 0x1234 and pid 0xABCD. An empty item fails, and the count
// limit is checked after every item parses.
std::optional<std::vector<editor::TargetIdentity>> parseTargets(std::string_view s) {
  std::vector<editor::TargetIdentity> out;
  if (s.empty()) return out;  // an empty list is valid
  for (const std::string& item : base::split(s, ',')) {
    const auto v = item.size() == 8 ? base::parseHexU32(item) : std::nullopt;
    if (!v) return std::nullopt;
    out.push_back({static_cast<uint16_t>(*v >> 16), static_cast<uint16_t>(*v)});
  }
  if (out.size() > editor::kMaxTargetIdentities) return std::nullopt;
  return out;
}

// args[0] is OUT, since runPackCommand has already turned away a leading option. Each later option
// needs a value. --entry accumulates, the other options overwrite on repeat, and --from is
// required.
std::optional<BuildArgs> parseBuild(const std::vector<std::string>& args, std::ostream& err) {
  BuildArgs b;
  b.out = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(std::begin(kBuildOptions), std::end(kBuildOptions), a) ==
        std::end(kBuildOptions)) {
      err << "tarnwick-pack: unknown option " << a << "\n" << kUsage;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      err << "tarnwick-pack: " << a << " needs a value\n" << kUsage;
      return std::nullopt;
    }
    const std::string& v = args[++i];
    if (a == "--from") {
      b.from = v;
    } else if (a == "--entry") {
      // Splits at the first '=', so the file name may itself contain '='. "3=" fails because the
      // file name is empty, and "=a.bin" fails because an empty index is rejected.
      const size_t eq = v.find('=');
      const auto k = eq == std::string::npos
                         ? std::nullopt
                         : parseIndex(std::string_view(v).substr(0, eq), editor::kMaxEntries);
      if (!k || eq + 1 >= v.size()) {
        err << "tarnwick-pack: bad entry \"" << v << "\" (K=FILE, K from 0 to 999)\n";
        return std::nullopt;
      }
      b.entries.push_back({*k, v.substr(eq + 1)});
    } else if (a == "--targets") {
      b.targets = parseTargets(v);
      if (!b.targets) {
        err << "tarnwick-pack: bad target list \"" << v
            << "\" (eight hex digits VIDPID each, at most 500)\n";
        return std::nullopt;
      }
    } else if (a == "--title") {
      b.title = v;
    } else if (a == "--settings") {
      b.settingsFile = v;
    } else if (a == "--sign") {
      b.signKey = v;
    } else {
      err << "tarnwick-pack: unknown option " << a << "\n" << kUsage;
      return std::nullopt;
    }
  }
  if (b.from.empty()) {
    err << "tarnwick-pack: --from EXE is required\n" << kUsage;
    return std::nullopt;
  }
  return b;
}

// The entry name of a firmware file: its base name without directory and extension.
std::string entryNameOf(const std::string& file) {
  // For example, "fw/cam.v2.bin" gives "cam.v2": only the last extension is dropped.
  return std::filesystem::path(file).stem().string();
}

// Copies in 64 KiB chunks into the file base::createExclusiveFile opens, then gives the copy the
// source's permission bits, masked with 07777. Any failure returns false with a message; the
// caller unlinks the partial file.
bool copyToNewFile(const std::string& from, const std::string& to, std::ostream& err) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    err << "tarnwick-pack: cannot open " << from << "\n";
    return false;
  }
  const int fd = base::createExclusiveFile(to);
  if (fd < 0) {
    err << "tarnwick-pack: cannot create " << to << "\n";
    return false;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  // A final short read is still written through gcount. Afterwards, bad() tells a read error apart
  // from the normal end of file.
  while (ok && in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<size_t>(in.gcount());
    for (size_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, n - done);
      ok = w > 0;
      if (ok) done += static_cast<size_t>(w);
    }
  }
  ok = ok && !in.bad();
  struct stat st {};
  // If stat fails, the mode is left as created and the copy still succeeds.
  if (ok && ::stat(from.c_str(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  // close is evaluated first, so the descriptor is closed even when the copy already failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) err << "tarnwick-pack: cannot write " << to << "\n";
  return ok;
}

bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Signs the finished copy with the key, or, without a key, removes a signature that the changes
// made outdated (saying so).
bool signOrDropSignature(const std::string& work, const std::optional<trust::PrivateKey>& key,
                         std::ostream& out, std::ostream& err) {
  std::string why;
  if (key) {
    if (!trust::signPackageFile(work, *key, &why)) {
      err << "tarnwick-pack: " << why << "\n";
      return false;
    }
    out << "signed with key " << trust::fingerprint(key->publicKey()) << "\n";
    return true;
  }
  // A non-empty why is a failure whatever comes back. Otherwise a returned key means a signature
  // was removed, which is reported on err while the build still succeeds.
  const std::optional<trust::PublicKey> dropped = trust::dropStaleSignature(work, &why);
  if (!why.empty()) {
    err << "tarnwick-pack: " << why << "\n";
    return false;
  }
  if (dropped && *dropped == trust::PublicKey{})
    err << "tarnwick-pack: the package's malformed signature was removed\n";
  else if (dropped)
    err << "tarnwick-pack: the package no longer matches its signature (key "
        << trust::fingerprint(*dropped) << "); the signature was removed, sign it again with "
        << "--sign KEY\n";
  return true;
}

int build(const BuildArgs& b, std::ostream& out, std::ostream& err) {
  std::string settingsText;
  // Settings and key are read before anything is copied, so bad inputs fail without creating a
  // work file.
  if (b.settingsFile && !readText(*b.settingsFile, settingsText)) {
    err << "tarnwick-pack: cannot open " << *b.settingsFile << "\n";
    return kExitFailed;
  }
  std::optional<trust::PrivateKey> key;
  if (b.signKey) {
    std::string why;
    key = trust::readPrivateKeyFile(*b.signKey, &why);
    if (!key) {
      err << "tarnwick-pack: " << why << "\n";
      return kExitFailed;
    }
  }
  // Opened only to check that the source parses as a resource store before it is copied.
  const auto existing = sys::ResourceStore::open(b.from);
  if (!existing.ok()) {
    err << "tarnwick-pack: " << existing.message() << "\n";
    return kExitFailed;
  }
  // Work on a copy beside OUT and rename it into place at the end: OUT is either complete or
  // untouched.
  const std::string work = b.out + "." + base::newGuidString() + ".tmp";
  // A failed copy may leave a partial work file, so it is removed.
  if (!copyToNewFile(b.from, work, err)) {
    ::unlink(work.c_str());
    return kExitFailed;
  }
  std::string messages;
  // Writer messages are collected and printed only if the build fails.
  editor::PackageWriter writer(work, [&](std::string_view t) { messages += t; });
  bool ok = true;
  for (const EntryArg& e : b.entries) {
    if (!ok) break;
    const auto outcome = writer.StoreEntry(e.k, e.file, entryNameOf(e.file));
    if (!outcome.ok) {
      err << "tarnwick-pack: entry " << e.k << " from " << e.file << ": " << outcome.failMessage
          << "\n";
      ok = false;
    }
  }
  // Each store runs only while ok holds, so the first failure skips the rest, the signing and the
  // rename.
  if (ok && b.targets && !writer.StoreTargetDeviceList(*b.targets)) {
    err << "tarnwick-pack: cannot store the target list\n";
    ok = false;
  }
  if (ok && b.settingsFile && !writer.StoreEmbeddedSettings(settingsText)) {
    err << "tarnwick-pack: cannot store the settings\n";
    ok = false;
  }
  if (ok && b.title && !writer.StoreTitle(sys::utf8ToUtf16(*b.title), sys::kLanguageNeutral)) {
    err << "tarnwick-pack: cannot store the title\n";
    ok = false;
  }
  // Signing comes after every change, so the signature covers the final contents.
  if (ok) ok = signOrDropSignature(work, key, out, err);
  // OUT is replaced only here. On any failure the work file is unlinked and OUT keeps its previous
  // contents.
  if (ok && ::rename(work.c_str(), b.out.c_str()) != 0) {
    err << "tarnwick-pack: cannot write " << b.out << "\n";
    ok = false;
  }
  if (!ok) {
    if (!messages.empty()) err << messages << "\n";
    ::unlink(work.c_str());
    return kExitFailed;
  }
  out << "wrote " << b.out << "\n";
  return kExitOk;
}

// "none", "malformed" or "key <fingerprint>" (whether it matches is tarnwick's check).
std::string signatureText(const sys::ResourceStore& store) {
  // kPresent breaks out of the switch to report the signer's fingerprint.
  const trust::StoredSignature signature = trust::storedSignature(store);
  switch (signature.state) {
    case trust::SignatureState::kNone: return "none";
    case trust::SignatureState::kMalformed: return "malformed";
    case trust::SignatureState::kPresent: break;
  }
  return "key " + trust::fingerprint(signature.signature.signer);
}

// Opens a package for the inspecting commands; false (with a message) when it cannot be read.
bool openPackage(FirmwarePackage& package, int& count, std::ostream& err) {
  // The returned count is used only when the store status is kOk afterwards.
  count = package.EnumeratePackage();
  if (package.status() != sys::StoreStatus::kOk) {
    err << "tarnwick-pack: " << package.statusMessage() << "\n";
    return false;
  }
  return true;
}

int list(const std::string& exe, std::ostream& out, std::ostream& err) {
  FirmwarePackage package(exe, [&](std::string_view t) { err << t; });
  int count = 0;
  if (!openPackage(package, count, err)) return kExitFailed;
  for (int k = 0; k < count; ++k) {
    PackageBuffer bin, len;
    const bool haveBin = package.LoadPackageResource(
        editor::kTypeBin, static_cast<uint16_t>(editor::kEntryIdBase + k), true, bin);
    const bool haveLen = package.LoadPackageResource(
        editor::kTypeLen, static_cast<uint16_t>(editor::kEntryIdBase + k), false, len);
    // length is the first big-endian word of the length resource, and the identity is read from at
    // most that many bin bytes. Without a length resource the span is empty, and a bin of one byte
    // or less is not examined.
    uint32_t length = 0;
    if (haveLen) length = *base::ByteView(len.bytes.data(), len.bytes.size()).be32(0);
    std::optional<ImageIdentity> id;
    if (haveBin && bin.size > 1)
      id = packageImageIdentity(
          std::span<const uint8_t>(bin.bytes.data(), std::min<size_t>(length, bin.size)));
    out << "entry " << k << " name=\"" << package.entryName(static_cast<unsigned>(k)) << "\"";
    if (id)
      out << base::format(" vid=0x%04X pid=0x%04X bcd=0x%04X sub=0x%04X", id->vid, id->pid, id->bcd,
                          id->sub);
    else
      out << " vid=n/a pid=n/a bcd=n/a sub=n/a";
    if (haveLen)
      out << " length=" << length << "\n";
    else
      out << " length=n/a\n";
  }
  package.LoadTargetDeviceList();
  const auto& words = package.targetWords();
  out << "targets:";
  // Words are printed in pairs as VIDPID, the same eight-digit form --targets takes; an odd last
  // word is not printed.
  for (size_t i = 0; i + 1 < words.size(); i += 2)
    out << base::format(" %04X%04X", words[i], words[i + 1]);
  out << "\ntitle: " << packageTitle(exe) << "\n";
  out << "signature: " << signatureText(package.store()) << "\n";
  return kExitOk;
}

int verify(const std::string& exe, std::ostream& out, std::ostream& err) {
  FirmwarePackage package(exe, [&](std::string_view t) { err << t; });
  int count = 0;
  if (!openPackage(package, count, err)) return kExitFailed;
  bool allGood = true;
  // A load failure or digest mismatch fails the run, but the remaining entries are still checked.
  // A package with no entries counts as success.
  for (int k = 0; k < count; ++k) {
    RunFirmware fw;
    const EntryLoad load = package.LoadPackageEntry(static_cast<unsigned>(k), fw);
    if (!load.ok) {
      out << "entry " << k << ": load failed (" << load.result << ") "
          << std::string(base::trim(load.log)) << "\n";
      allGood = false;
    } else if (VerifyEntryDigest(fw.buffer.data(), fw.length, fw.digest.data(), fw.digest.size()) !=
               0) {
      out << "entry " << k << ": digest mismatch\n";
      allGood = false;
    } else {
      out << "entry " << k << ": ok\n";
    }
  }
  if (count == 0) out << "no entries\n";
  return allGood ? kExitOk : kExitFailed;
}

int dumpResource(const std::vector<std::string>& a, std::ostream& err) {
  const auto type = sys::ResourceType::parse(a[1]);
  // IDs run from 0 to 65535. A bad type or id is a usage error (exit 2), unlike the failures
  // below.
  const auto id = parseIndex(a[2], 0x10000);
  if (!type || !id) {
    err << "tarnwick-pack: bad resource type or id\n";
    return kExitUsage;
  }
  const auto store = sys::ResourceStore::open(a[0]);
  if (!store.ok()) {
    err << "tarnwick-pack: " << store.message() << "\n";
    return kExitFailed;
  }
  const sys::Resource* r = store.find(*type, static_cast<uint16_t>(*id));
  if (!r) {
    err << "tarnwick-pack: no resource " << type->text() << " " << *id << " in " << a[0] << "\n";
    return kExitFailed;
  }
  // The output is written in place: it truncates any existing file and refuses a symbolic link as
  // the last path component, unlike the build's rename step.
  const int fd = ::open(a[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < r->data.size();) {
    const ssize_t w = ::write(fd, r->data.data() + done, r->data.size() - done);
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) {
    err << "tarnwick-pack: cannot write " << a[3] << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  const std::string& first = args[0];
  if ((first == "--help" || first == "-h") && args.size() == 1) {
    out << kUsage;
    return kExitOk;
  }
  // Inspect commands match only with their exact count including the name. For example, "--list a
  // b" falls through and is reported as taking 1 argument.
  if (first == "--list" && args.size() == 2) return list(args[1], out, err);
  if (first == "--verify" && args.size() == 2) return verify(args[1], out, err);
  if (first == "--dump-resource" && args.size() == 5)
    return dumpResource(std::vector<std::string>(args.begin() + 1, args.end()), err);
  // Any other leading option is an error, so OUT must come first: "--from x OUT" is reported as
  // unknown option --from.
  if (base::startsWith(first, "-")) {
    const auto command = std::find_if(std::begin(kInspectCommands), std::end(kInspectCommands),
                                      [&](const InspectCommand& c) { return c.name == first; });
    if (command == std::end(kInspectCommands)) {
      err << "tarnwick-pack: unknown option " << first << "\n";
    } else {
      err << "tarnwick-pack: " << first << " takes " << command->arguments << " argument"
          << (command->arguments == 1 ? "" : "s") << "\n";
    }
    err << kUsage;
    return kExitUsage;
  }
  const auto b = parseBuild(args, err);
  if (!b) return kExitUsage;
  return build(*b, out, err);
}

}  // namespace app
