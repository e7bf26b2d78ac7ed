/*
 * Tests read_tree and the read_folder and set_folder commands on real folders under a temporary
 * home. file and folder build the JSON nodes that read_tree is expected to return, with keys in
 * sorted order and paths joined by one slash. The first test compares a whole expected tree. The
 * others check the null answers, the lastFolder setting written to settings.json and whether a
 * folder watcher is running.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.h"
#include "workspace/folder_tree.h"
#include "workspace_app.h"

namespace penlume {
namespace {
using testing::numbered;

namespace fs = std::filesystem;

// A file node has dir false, its name and its full path, and no children key, unlike a folder
// node.
json file(const std::string& folder, const std::string& name) {
  return {{"dir", false}, {"name", name}, {"path", folder + "/" + name}};
}
json folder(const std::string& parent, const std::string& name, json children) {
  return {{"children", std::move(children)}, {"dir", true}, {"name", name}, {"path", parent + "/" + name}};
}

TEST(FolderTree, ListsMarkdownAndFoldersNineLevelsDownInNaturalOrder) {
  testing::TempHome home;
  const fs::path r = home.path("notes");
  // Of these, only Assets/a.md, notes.TXT and target/t.md appear in expected. The other assets
  // spellings, dot names, node_modules, __pycache__, image.png and the two names with raw high
  // bytes are all left out.
  for (const char* f : {"assets/a.md", "Assets/a.md", "Doc.ASSETS/a.md", "doc.assets/a.md", ".assets/a.md",
                        ".git/HEAD.md", "node_modules/x.md", "__pycache__/x.md", "notes.TXT", "image.png",
                        ".hidden.md", "\xff.md", "\xfe/a.md", "target/t.md"})
    home.write("notes/" + std::string(f), "x");
  fs::create_directories(r / "empty");
  fs::create_directory_symlink(r / "target", r / "linked");     // a link to a folder, not descended
  // In expected, shortcut.md shows as a plain file node, while linked does not appear at all.
  fs::create_directory_symlink(r / "target", r / "shortcut.md");  // nor that one: a file by its name
  std::string deep = "notes";
  // This builds d1 to d10, each level holding f<level>.md. The expected tree stops at an empty d9,
  // so f9.md, d10 and f10.md are never listed.
  for (int level = 1; level <= 10; ++level) {
    deep += numbered("/d", level);
    home.write(deep + numbered("/f", level) + ".md", "x");
  }

  const std::string root = r.string();
  // From the deepest listed folder up: d9 sits on the ninth level and shows nothing.
  std::string d8 = root;
  for (int level = 1; level <= 8; ++level) d8 += numbered("/d", level);
  // chain starts as the children of d8: d9 with no children, then f8.md.
  json chain = json::array({folder(d8, "d9", json::array()), file(d8, "f8.md")});
  // Each pass wraps chain as the children of d<level> inside its parent and adds f<level-1>.md
  // beside it. Level 8, for example, yields [d8{d9, f8.md}, f7.md] in d7. Level 1 adds no file, so
  // chain[0] is d1.
  for (int level = 8; level >= 1; --level) {
    std::string parent = d8.substr(0, d8.rfind('/'));
    json children = chain;
    chain = json::array({folder(parent, numbered("d", level), children)});
    if (level > 1) chain.push_back(file(parent, numbered("f", level - 1) + ".md"));
    d8 = parent;
  }
  // At the root, folders come first (Assets, d1, empty, target) and files after (notes.TXT,
  // shortcut.md), each group in natural order.
  json expected = json::array({folder(root, "Assets", json::array({file(root + "/Assets", "a.md")})), chain[0],
                               folder(root, "empty", json::array()),
                               folder(root, "target", json::array({file(root + "/target", "t.md")})),
                               file(root, "notes.TXT"), file(root, "shortcut.md")});
  EXPECT_EQ(read_tree(root), expected);
  // A root given with its final slash gets no second one.
  EXPECT_EQ(read_tree(root + "/")[2]["path"], root + "/empty");
}

TEST(FolderTree, ReadFolderAnswersNullForWhatIsNoFolder) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  home.write("notes/a.md", "x");
  for (std::string dir : {home.path("notes/a.md").string(), home.path("missing").string(), std::string("")})
    EXPECT_EQ(app.call("read_folder", {{"dir", dir}}), "null") << dir;
  // None of the three null answers left a watcher running.
  EXPECT_FALSE(app.state.folder_watcher.with([](auto& w) { return w != nullptr; }));
}

TEST(FolderTree, SetFolderRemembersTheFolderAndOfAMissingOneAnswersAnEmptyTreeUnwatched) {
  testing::TempHome home;
  testing::WorkspaceApp app(home.path("data"));
  home.write("notes/a.md", "x");
  const std::string notes = home.path("notes").string(), missing = home.path("gone").string();
  auto watching = [&] { return app.state.folder_watcher.with([](auto& w) { return w != nullptr; }); };

  EXPECT_EQ(json::parse(app.call("set_folder", {{"dir", notes}})),
            (json{{"root", notes}, {"tree", json::array({file(notes, "a.md")})}}));
  EXPECT_TRUE(watching());
  // A missing folder answers an empty tree and stops the watcher the first call started, yet it is
  // still saved as lastFolder.
  EXPECT_EQ(json::parse(app.call("set_folder", {{"dir", missing}})), (json{{"root", missing}, {"tree", json::array()}}));
  EXPECT_FALSE(watching());
  EXPECT_EQ(json::parse(testing::TempHome::read(home.path("data/settings.json")))["lastFolder"], missing);
}

}  // namespace
}  // namespace penlume
