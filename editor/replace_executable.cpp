#include "editor/replace_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = base::createExclusiveFile(to);
  bool ok = out >= 0;
  std::vector<char> buf(1 << 16);
  while (ok) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r == 0) break;
    ok = r > 0 && writeAll(out, buf.data(), static_cast<size_t>(r));
  }
  ::close(in);
  if (out >= 0) ok = ::close(out) == 0 && ok;
  if (!ok && out >= 0) ::unlink(to.c_str());
  return ok;
}

}  // namespace

bool MakeEditorCopy(const std::string& executablePath, EditorCopy& copy) {
  const std::string base = base::tempDirectory() + base::newGuidString();
  copy.executablePath = executablePath;
  copy.copyPath = base + ".tmp";
  copy.scriptPath = base + ".sh";
  return copyFile(executablePath, copy.copyPath);
}

std::string ComposeReplacementScript(const EditorCopy& copy, unsigned mode, unsigned waitSeconds) {
  const std::string exe = shellQuote(copy.executablePath);
  const std::string src = shellQuote(copy.copyPath);
  const std::string next = shellQuote(copy.executablePath + ".new");
  std::string s;
  s += "#!/bin/sh\n";
  s += "echo 'Updating, please wait...'\n";
  s += base::format("sleep %u\n", waitSeconds);
  // The new file is complete before it takes the executable's name; the old one is never
  // deleted first.
  s += base::format("if cp -f -- %s %s && chmod %o %s && mv -f -- %s %s; then\n", src.c_str(),
                    next.c_str(), mode & 07777, next.c_str(), next.c_str(), exe.c_str());
  s += base::format("  rm -f -- %s\n", src.c_str());
  s += "else\n";
  s += base::format("  rm -f -- %s\n", next.c_str());
  s += "fi\n";
  s += "rm -f -- \"$0\"\n";
  return s;
}

bool StartReplacement(const EditorCopy& copy, unsigned waitSeconds) {
  struct stat st {};
  const unsigned mode = ::stat(copy.executablePath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0755;
  const std::string script = ComposeReplacementScript(copy, mode, waitSeconds);
  const int fd = base::createExclusiveFile(copy.scriptPath);
  if (fd < 0) return false;
  const bool written = writeAll(fd, script.data(), script.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(copy.scriptPath.c_str());
    return false;
  }
  if (!sys::startDetachedProcess({"/bin/sh", copy.scriptPath})) {
    ::unlink(copy.scriptPath.c_str());
    return false;
  }
  return true;
}

bool ReplaceExecutable(const EditorCopy& copy) {
  if (!StartReplacement(copy)) return false;
  std::fflush(nullptr);
  ::_exit(kReplaceExitCode);
}

}  // namespace editor
