// The extension folder beside the executable and its decryption into a private temporary folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/paths.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/crypto/extension_file.h"
#include "camlib/flash/flash_extension.h"

namespace camlib {

namespace {

// The folder that receives the decrypted files: created owner-only on first use, so that no
// other user can read the plain text or plant a file or link under the expected names. It and
// its files are removed when the process ends.
class DecryptedFolder {
 public:
  ~DecryptedFolder() {
    for (const std::string& path : files_) ::unlink(path.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  // The folder with a trailing "/", or "" when it cannot be created.
  std::string path() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dir_.empty()) {
      std::string pattern = base::tempDirectory() + "tarnwick-extension-XXXXXX";
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      if (::mkdtemp(buf.data())) dir_ = buf.data();
    }
    return dir_.empty() ? std::string() : dir_ + "/";
  }

  void remember(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(file);
  }

 private:
  std::mutex mutex_;
  std::string dir_;
  std::vector<std::string> files_;
};

DecryptedFolder& decryptedFolder() {
  static DecryptedFolder folder;
  return folder;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something at the name that is neither a folder nor a regular file (a FIFO, a device, a
// socket): never opened, since a FIFO would hold the download.
bool isSpecialFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
}

// The entry names of a folder in name order (readdir's order is arbitrary), without the names
// that start with ".".
std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

LibStatus GetListAndDecrypt(ExtensionList* list) {
  LIB_LOG_IN("MyCoreExtBase::GetListAndDecrypt");
  LIB_GUARD_PARAM(!list);
  std::string folder = base::moduleDirectory() + "/extension";
  for (const std::string& name : listFolder(folder)) {
    std::string source = folder + "/" + name;
    if (isDirectory(source)) continue;
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (stem.empty() || extension.find("dat") == std::string::npos) continue;
    if (!base::fileExists(source)) continue;
    if (isSpecialFile(source)) {
      LIB_LOG(kLogErr, "Extension file %s is not a regular file; skipped\r\n", source.c_str());
      continue;
    }
    std::string target = decryptedFolder().path();
    if (target.empty()) break;
    target += stem + extension;
    if (DecryptExtensionFile(source, target) != 0) continue;
    decryptedFolder().remember(target);
    list->push_back(target);
  }
  LIB_LOG_OUT("MyCoreExtBase::GetListAndDecrypt");
  return S_OK;
}

}  // namespace camlib
