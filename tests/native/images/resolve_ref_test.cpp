/*
 * Checks the resolve_ref command against a table of references, each sent with a document path,
 * expecting either the absolute path of an existing file or folder, or null. A temporary home
 * holds every file the table names, and a CommandApp registered with the image-reference commands
 * answers the calls. WorkingFolder changes the process's current folder, so a reference sent with
 * a null document path resolves against a known place. A second test checks that a NUL inside the
 * document path makes the call itself fail instead of answering null.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "main/command_groups.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// Enters a folder for one test, so relative references have a known working folder.
class WorkingFolder {
 public:
  // The current folder is saved before it is changed, so the destructor can put it back and later
  // tests in the same process see the old folder again.
  explicit WorkingFolder(const fs::path& p) : saved_(fs::current_path()) { fs::current_path(p); }
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(ResolveRef, EveryKindOfReference) {
  testing::TempHome home;
  std::string root = home.root().string();
  home.write("notes/doc.md", "");
  home.write("notes/img/a b.png", "x");
  home.write("notes/%zz", "x");
  home.write("odd/a b#%中.png", "x");
  home.write("cwd/rel.png", "x");
  fs::create_directories(home.path("notes/folder"));
  testing::CommandApp app(home.path("data"), register_image_ref_commands);
  // Entered after the files exist and kept until the test ends, so the case with a null docPath
  // finds rel.png in the home's cwd folder.
  WorkingFolder cwd(home.path("cwd"));
  std::string odd = root + "/odd/a b#%中.png";
  // The two forms the page builds: the folder part with "/" kept, and the whole path encoded.
  std::string encoded_name = "a%20b%23%25%E4%B8%AD.png";
  std::string folder_form = "asset://localhost/%2F" + root.substr(1) + "/odd/" + encoded_name;
  // Every "/" of root + "/odd/" becomes %2F, so with a root of /tmp/h the prefix is
  // %2Ftmp%2Fh%2Fodd%2F.
  std::string whole_form = "asset://localhost/" + [&] {
    std::string s;
    for (char c : root + "/odd/") s += c == '/' ? std::string("%2F") : std::string(1, c);
    return s;
  }() + encoded_name;
  std::string doc = root + "/notes/doc.md";
  // A null expected value marks a reference that must not resolve: data and web URLs in either
  // case, a file URL naming another host, a missing file, and an encoded NUL. A query or fragment
  // is dropped, and "%zz", not a valid escape, is kept as it stands and found as a file of that
  // name.
  struct Case {
    std::string ref;
    json doc_path;
    json expected;
  } cases[] = {
      {"data:image/png;base64,AAAA", doc, nullptr},
      {"https://example.com/a.png", doc, nullptr},
      {"HTTPS://example.com/a.png", doc, nullptr},
      {folder_form, doc, odd},
      {whole_form, doc, odd},
      {"http://asset.localhost/%2F" + root.substr(1) + "/odd/" + encoded_name, doc, odd},
      {"https://asset.localhost/%2F" + root.substr(1) + "/odd/" + encoded_name, doc, odd},
      {"file://" + root + "/odd/a%20b%23%25%E4%B8%AD.png", doc, odd},
      {"FILE://" + root + "/odd/a%20b%23%25%E4%B8%AD.png", doc, odd},
      {"file://localhost" + root + "/notes/img/a%20b.png", doc, root + "/notes/img/a b.png"},
      {"file://host" + root + "/notes/img/a%20b.png", doc, nullptr},
      {"img/a%20b.png?raw=1", doc, root + "/notes/img/a b.png"},
      {"img/a%20b.png#top", doc, root + "/notes/img/a b.png"},
      {root + "/notes/img/a b.png", doc, root + "/notes/img/a b.png"},
      {"%zz", doc, root + "/notes/%zz"},
      {"rel.png", nullptr, (home.path("cwd") / "rel.png").string()},
      {"folder", doc, root + "/notes/folder"},
      {"missing.png", doc, nullptr},
      {"img%00.png", doc, nullptr},
  };
  for (const auto& c : cases) {
    auto a = app.call("resolve_ref", {{"r", c.ref}, {"docPath", c.doc_path}});
    // ok must hold for every case, including those expecting null; only the returned value
    // differs.
    ASSERT_TRUE(a.ok) << c.ref << ": " << a.error;
    EXPECT_EQ(a.value(), c.expected) << c.ref;
  }
}

TEST(ResolveRef, NulInTheDocumentPathIsRefused) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_image_ref_commands);
  // The length 15 keeps the embedded NUL; building the string from the literal alone would stop at
  // it.
  auto a = app.call("resolve_ref", {{"r", "a.png"}, {"docPath", std::string("/tmp/a.md\0/b.md", 15)}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace penlume
