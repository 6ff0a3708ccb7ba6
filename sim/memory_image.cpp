#include "sim/memory_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace korvane::sim {
namespace {

std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now so the caller can see a failed close, which is where some file systems report write errors.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<Memory> LoadMemoryImage(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw ImageError(Describe("cannot open image", path, errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    throw ImageError(Describe("cannot stat image", path, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw ImageError("image '" + path + "' is not a regular file");
  }
  if (info.st_size != static_cast<off_t>(kMemorySize)) {
    throw ImageError("image '" + path + "' has " + std::to_string(info.st_size) + " bytes, expected " +
                     std::to_string(kMemorySize));
  }
  Memory memory{};
  std::size_t done = 0;
  while (done < memory.size()) {
    const ssize_t got = ::read(file.get(), memory.data() + done, memory.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw ImageError(Describe("cannot read image", path, errno));
    }
    if (got == 0) {
      throw ImageError("image '" + path + "' became shorter while it was read");
    }
    done += static_cast<std::size_t>(got);
  }
  return memory;
}

void SaveMemoryImage(const std::string& path, const Memory& memory) {
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor file(::mkstemp(name.data()));
  if (file.get() < 0) {
    throw ImageError(Describe("cannot create temporary file for image", path, errno));
  }
  const std::string temp_path(name.data());
  auto fail = [&](const std::string& what) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    throw ImageError(Describe(what, path, error));
  };

  std::size_t done = 0;
  while (done < memory.size()) {
    const ssize_t put = ::write(file.get(), memory.data() + done, memory.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      fail("cannot write image");
    }
    done += static_cast<std::size_t>(put);
  }
  // mkstemp creates the file 0600; an image is ordinary user data, so give it the usual mode.
  if (::fchmod(file.get(), 0644) != 0 || ::fsync(file.get()) != 0) {
    fail("cannot finish image");
  }
  if (file.Close() != 0) {
    fail("cannot close image");
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    fail("cannot replace image");
  }
}

}  // namespace korvane::sim
