#pragma once
#include <filesystem>
#include <string>

namespace penlume::testing {

// A fresh folder for one test, with HOME and the XDG folders pointed inside it; removed
// and the environment restored when the test ends.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& rel) const { return root_ / rel; }
  // Writes bytes to root()/rel, creating folders; answers the full path.
  std::filesystem::path write(const std::string& rel, const std::string& bytes) const;
  static std::string read(const std::filesystem::path& p);

 private:
  std::filesystem::path root_;
  std::string saved_home_, saved_xdg_config_, saved_xdg_data_, saved_xdg_cache_;
};

}  // namespace penlume::testing
