// A temporary folder of a test's own, and whole-file reads and writes.
#pragma once

#include <string>

namespace corvane_test {

// A fresh folder under the system's temporary folder, removed with
// everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

} // namespace corvane_test
