// A scratch folder and whole-file reads for tests that touch the disk.
#pragma once
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under /tmp, removed with everything in it.
class NPtempDir {
 public:
  NPtempDir() {
    char pattern[] = "/tmp/kelp_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~NPtempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& text) const {
    std::string full = *this / name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << text;
    return full;
  }
  std::string Mkdir(const std::string& name) const {
    std::string full = *this / name;
    std::filesystem::create_directories(full);
    return full;
  }
  // How many entries the folder holds, hidden ones too.
  size_t FileCount() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(path_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      n++;
    return n;
  }
  // A shell script that fake-replaces a helper program on PATH.
  std::string Script(const std::string& name, const std::string& body) const {
    std::string full = Write(name, "#!/bin/sh\n" + body);
    chmod(full.c_str(), 0755);
    return full;
  }

 private:
  std::string path_;
};

inline std::string npReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A full disk while it lives: writes past bytes fail with EFBIG (SIGXFSZ is
// ignored), as they do once a file system has no room.
class NPfileSizeLimit {
 public:
  explicit NPfileSizeLimit(rlim_t bytes) {
    got_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    ok_ = got_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~NPfileSizeLimit() {
    if (got_) setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  NPfileSizeLimit(const NPfileSizeLimit&) = delete;
  NPfileSizeLimit& operator=(const NPfileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_ {};
  void (*handler_)(int) = SIG_DFL;
  bool got_ = false, ok_ = false;
};
