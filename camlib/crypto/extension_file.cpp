/*
 * Reads an encrypted extension file whole, decrypts it with PackageDecrypt and writes every
 * decrypted byte to the target through base::replaceFile. The source must be a regular file, and
 * the target name must not be a symbolic link.
 */
#include "camlib/crypto/extension_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_io.h"
#include "base/replace_file.h"
#include "camlib/crypto/aes_cipher.h"

namespace camlib {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

int DecryptExtensionFile(const std::string& sourcePath, const std::string& targetPath) {
  // Never waits on what sits at the name (a FIFO without a writer); only a regular file is read.
  base::UniqueFd in(::open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // The target is checked before any reading, so an empty or symlinked target never costs a read
  // or a decryption.
  if (in.get() < 0 || targetPath.empty() || isSymlink(targetPath)) return kFailed;
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kFailed;

  size_t n = static_cast<size_t>(st.st_size);
  // The buffers are rounded up to whole cipher blocks and zero-filled. With 16-byte blocks, a
  // 20-byte source is read into 32 bytes whose last 12 stay zero before decryption.
  size_t padded = AesCipher::BlockCount(n) * AesCipher::kBlockSize;
  std::vector<uint8_t> cipher(padded, 0);
  if (!base::readAll(in.get(), cipher.data(), n)) return kFailed;
  std::vector<uint8_t> plain(padded, 0);
  PackageDecrypt(cipher.data(), padded, plain.data());
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  return base::replaceFile(targetPath, text, base::FileAccess::kOwnerOnly) ? kOk : kFailed;
}

}  // namespace camlib
