#include "editor/replace_executable.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/paths.h"
#include "base/strings.h"
#include "sys/process_start.h"

namespace editor {
namespace {

// A path quoted for the shell: single quotes, with each ' written as '\''.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out + "'";
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Copies everything readable from one descriptor to the other.
bool copyBytes(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (!base::writeAll(out, buf.data(), static_cast<size_t>(r))) return false;
  }
}

// The private folder, opened, when it is still the folder made for the copy: a real folder of
// this user's that no one else may enter.
base::UniqueFd openPrivateFolder(const EditorCopy& copy, std::string* error) {
  base::UniqueFd dir(::open(copy.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) {
    *error = failure(copy.folder);
    return base::UniqueFd();
  }
  if (st.st_dev != copy.folderDevice || st.st_ino != copy.folderInode ||
      st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = copy.folder + ": not the editor's own folder any more";
    return base::UniqueFd();
  }
  return dir;
}

}  // namespace

bool MakeEditorCopy(const std::string& executablePath, EditorCopy& copy) {
  copy = EditorCopy{};
  copy.executablePath = executablePath;
  std::string pattern = base::tempDirectory() + "tarnwick-edit-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  copy.folder = pattern;
  struct stat st {};
  if (::lstat(copy.folder.c_str(), &st) != 0) return false;
  copy.folderDevice = st.st_dev;
  copy.folderInode = st.st_ino;
  const std::string guid = base::newGuidString();
  copy.copyPath = copy.folder + "/" + guid + ".tmp";
  copy.scriptPath = copy.folder + "/" + guid + ".sh";

  base::UniqueFd in(::open(executablePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat exeSt {};
  bool ok = in.valid() && ::fstat(in.get(), &exeSt) == 0;
  if (ok && !S_ISREG(exeSt.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  base::UniqueFd out(ok ? base::createExclusiveFile(copy.copyPath) : -1);
  ok = ok && out.valid() && copyBytes(in.get(), out.get());
  ok = out.closeChecked() && ok;
  if (!ok) {
    const int saved = errno;
    RemoveEditorCopy(copy);
    errno = saved;
  }
  return ok;
}

void RemoveEditorCopy(const EditorCopy& copy) {
  if (copy.folder.empty()) return;
  std::string error;
  // Only inside the folder made for the copy, whatever now sits at its name.
  base::UniqueFd dir = openPrivateFolder(copy, &error);
  if (!dir.valid()) return;
  ::unlinkat(dir.get(), baseName(copy.copyPath).c_str(), 0);
  ::unlinkat(dir.get(), baseName(copy.scriptPath).c_str(), 0);
  ::rmdir(copy.folder.c_str());
}

std::string NewExecutablePath(const EditorCopy& copy) {
  return copy.executablePath + ".new";
}

bool PrepareReplacement(const EditorCopy& copy, std::string* error) {
  std::string unused;
  std::string& why = error != nullptr ? *error : unused;
  base::UniqueFd dir = openPrivateFolder(copy, &why);
  if (!dir.valid()) return false;
  base::UniqueFd in(::openat(dir.get(), baseName(copy.copyPath).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) {
    why = failure(copy.copyPath);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    why = copy.copyPath + ": not the editor's own copy";
    return false;
  }
  struct stat exe {};
  if (::lstat(copy.executablePath.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode)) {
    why = copy.executablePath + ": not a regular file";
    return false;
  }
  const std::string next = NewExecutablePath(copy);
  // Owner-only until complete; a file or link already at the name is refused.
  base::UniqueFd out(
      ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out.valid()) {
    why = errno == EEXIST ? next + " is in the way (remove it and save again)" : failure(next);
    return false;
  }
  bool ok = copyBytes(in.get(), out.get()) && ::fchmod(out.get(), exe.st_mode & 0777) == 0 &&
            ::fsync(out.get()) == 0;
  ok = out.closeChecked() && ok;
  if (!ok) {
    why = failure(next);
    ::unlink(next.c_str());
  }
  return ok;
}

std::string ComposeReplacementScript(const EditorCopy& copy, unsigned waitSeconds) {
  const std::string exe = shellQuote(copy.executablePath);
  const std::string next = shellQuote(NewExecutablePath(copy));
  std::string s;
  s += "#!/bin/sh\n";
  // A terminal that goes away or a closed output never stops the swap half way.
  s += "trap '' HUP INT PIPE\n";
  s += "echo 'Updating, please wait...'\n";
  s += base::format("sleep %u\n", waitSeconds);
  // A rename: the complete new file takes the executable's name; the old one is never deleted
  // first, no link at either name is followed, and -T never moves into a folder of that name.
  // If it fails, the edited program stays as the .new file.
  s += base::format("mv -f -T -- %s %s\n", next.c_str(), exe.c_str());
  return s;
}

bool StartReplacement(const EditorCopy& copy, unsigned waitSeconds, std::string* error) {
  std::string unused;
  std::string& why = error != nullptr ? *error : unused;
  if (!PrepareReplacement(copy, &why)) return false;
  const std::string next = NewExecutablePath(copy);
  auto undo = [&](base::UniqueFd& dir) {
    if (dir.valid()) ::unlinkat(dir.get(), baseName(copy.scriptPath).c_str(), 0);
    ::unlink(next.c_str());
    return false;
  };
  base::UniqueFd dir = openPrivateFolder(copy, &why);
  if (!dir.valid()) return undo(dir);
  const std::string script = ComposeReplacementScript(copy, waitSeconds);
  const std::string scriptName = baseName(copy.scriptPath);
  base::UniqueFd out(::openat(dir.get(), scriptName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool ok = out.valid() && base::writeAll(out.get(), script.data(), script.size());
  ok = out.closeChecked() && ok;
  // The shell reads the script through a descriptor it inherits, not by its name: what it runs
  // is the file written here, whatever is put at the name later.
  base::UniqueFd in(ok ? ::openat(dir.get(), scriptName.c_str(), O_RDONLY | O_NOFOLLOW) : -1);
  if (!in.valid()) {
    why = failure(copy.scriptPath);
    return undo(dir);
  }
  if (!sys::startDetachedProcess({"/bin/sh", "/dev/fd/" + std::to_string(in.get())})) {
    why = "/bin/sh could not be started";
    return undo(dir);
  }
  in.reset();
  // The script needs nothing of the private folder: it goes now.
  ::unlinkat(dir.get(), scriptName.c_str(), 0);
  ::unlinkat(dir.get(), baseName(copy.copyPath).c_str(), 0);
  dir.reset();
  ::rmdir(copy.folder.c_str());
  return true;
}

bool ReplaceExecutable(const EditorCopy& copy) {
  std::string error;
  if (!StartReplacement(copy, 2, &error)) {
    std::fprintf(stderr, "tarnwick: the executable is unchanged: %s\n", error.c_str());
    return false;
  }
  std::fflush(nullptr);
  ::_exit(kReplaceExitCode);
}

}  // namespace editor
