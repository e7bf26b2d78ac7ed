/*
 * Tests image saving: save_image stores raw picture bytes sent with name, document and upload
 * headers, save_image_file copies a picture that is already a file, and relative_path gives the
 * source written into the document. The tests cover how settings choose the folder, how names are
 * cleaned and kept unique, concurrent saves, links and failed writes, the upload request and
 * copying from a path. Failures come back as the system message followed by "(os error N)".
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "export/relative_path.h"
#include "export/save_image.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// Sends the bytes as a raw body with name and document in percent-encoded headers and x-upload as
// "1" or "0"; the default body "png" is what each saved file then holds.
testing::Answer save(testing::CommandApp& app, const std::string& name, const std::string& doc,
                     const std::string& upload = "0", std::string bytes = "png") {
  return app.raw("save_image", std::move(bytes),
                 {{"x-name", percent_encode(name)}, {"x-doc", percent_encode(doc)}, {"x-upload", upload}});
}

TEST(SaveImage, TheSettingsChooseTheFolder) {
  testing::TempHome home;
  std::string root = home.root().string();
  std::string doc = root + "/notes/Plan A.md";
  fs::path cache = home.root() / "home/.cache/Penlume/assets";
  struct Case {
    json settings;
    std::string doc;
    fs::path folder;
    std::string src;
  } cases[] = {
      {json::object(), doc, root + "/notes/assets", "assets/image.png"},
      {{{"imageFolder", "same"}}, doc, root + "/notes", "image.png"},
      {{{"imageFolder", "doc-assets"}}, doc, root + "/notes/Plan A.assets", "Plan A.assets/image.png"},
      {{{"imageFolder", "custom"}, {"imageCustomDir", root + "/pics"}}, doc, root + "/pics", "../pics/image.png"},
      {{{"imageFolder", "custom"}, {"imageCustomDir", "../images"}}, doc, root + "/notes/../images",
       "../images/image.png"},
      {{{"imageFolder", "custom"}, {"imageCustomDir", ""}}, doc, root + "/notes/assets", "assets/image.png"},
      {{{"imageFolder", "custom"}, {"imageCustomDir", 5}}, doc, root + "/notes/assets", "assets/image.png"},
      {{{"imageFolder", "elsewhere"}}, doc, root + "/notes/assets", "assets/image.png"},
      {{{"imageFolder", "same"}}, "", cache, "file://" + cache.string() + "/image.png"},
  };
  testing::CommandApp app(home.path("data"), register_export_commands);
  // A custom folder that is empty or not a string, and an unknown mode, fall back to assets beside
  // the document; a relative custom folder is joined to the document's folder without collapsing
  // the "..".
  for (const auto& c : cases) {
    app.set_settings(c.settings);
    auto a = save(app, "image.png", c.doc);
    ASSERT_TRUE(a.ok) << c.settings << ": " << a.error;
    EXPECT_EQ(a.value(), (json{{"local", (c.folder / "image.png").string()}, {"src", c.src}})) << c.settings;
    EXPECT_EQ(testing::TempHome::read(c.folder / "image.png"), "png");
    // Removing the file lets the next case store image.png again instead of image-1.png.
    fs::remove(c.folder / "image.png");
  }
  struct stat st {};
  // Both the assets folder and the folder above it in the cache must be created with mode 0700.
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(cache.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SaveImage, NamesAreCleanedAndNeverReused) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  // stem60 has 60 one-byte characters and han60 60 three-byte ones; both stems are cut to 40
  // characters, so the Han stem keeps 120 bytes.
  std::string stem60(60, 'a'), han60;
  for (int i = 0; i < 60; ++i) han60 += "图";
  // Cases run in order against one folder, so each stored name depends on the names earlier cases
  // took.
  struct Case {
    std::string name;
    std::string stored;
  } cases[] = {
      {"image.png", "image.png"},
      {"image.png", "image-1.png"},
      {"image.png", "image-2.png"},
      {"截图 2024(1).PNG", "截图_2024_1_.PNG"},
      {"a.tar.gz", "a_tar.gz"},
      {"", "image-3.png"},  // no name at all is "image.png", by now taken three times
      {".hidden", "_hidden.png"},
      {"😀smile.jpg", "_smile.jpg"},
      {"Ⅻ-٣ é.webp", "Ⅻ-٣_é.webp"},
      {"dir/x.gif", "x.gif"},
      {stem60 + ".png", std::string(40, 'a') + ".png"},
      {han60 + ".png", han60.substr(0, 40 * 3) + ".png"},
  };
  // In these cases spaces, brackets, inner dots and the emoji each become one underscore, while
  // Han, accented and other letters, digits and the hyphen stay; only the last dot starts the
  // extension, a leading dot belongs to the stem, a missing extension becomes .png and any folder
  // part is dropped.
  std::string doc = home.path("notes/doc.md").string();
  for (const auto& c : cases) {
    auto a = save(app, c.name, doc);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    EXPECT_EQ(a.value()["local"], home.path("notes/assets/" + c.stored).string()) << c.name;
  }
}

TEST(SaveImage, RelativeReferences) {
  struct Case {
    std::string doc;
    fs::path image;
    std::string expected;
  } cases[] = {
      {"", "/a b/中#%?.png", "file:///a%20b/%E4%B8%AD%23%25%3F.png"},
      {"/n/doc.md", "/n/assets/x.png", "assets/x.png"},
      {"/n/doc.md", "/n/a b#.png", "a b#.png"},
      {"/n/sub/doc.md", "/m/x.png", "../../m/x.png"},
      {"/n/doc.md", "/n/../images/x.png", "../images/x.png"},
      {"doc.md", "assets/x.png", "assets/x.png"},
      {"doc.md", "/abs/x.png", "file:///abs/x.png"},
      {"/n/doc.md", "rel/x.png", "rel/x.png"},
      {"../doc.md", "x.png", "x.png"},
      {"/n/doc.md", "/n/a\\b.png", "a\\b.png"},
  };
  // ".." in the image path is resolved before the relative path is built, a relative document with
  // an absolute image gives a file URL, and a relative image under an absolute document comes back
  // as is.
  for (const auto& c : cases) EXPECT_EQ(relative_path(c.doc, c.image), c.expected) << c.doc << " " << c.image;
}

// Ten threads save the same name at once through save_image itself; each must get its own file
// holding its own bytes, so no two saves may choose the same name or overwrite each other.
TEST(SaveImage, ParallelSavesAllLand) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  std::string doc = home.path("doc.md").string();
  std::vector<std::thread> threads;
  std::vector<std::string> locals(10);
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own element of locals, and every join happens before any
      // element is read.
      locals[i] = save_image(app.state, {std::to_string(i), "image.png", doc, false})["local"];
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(testing::TempHome::read(locals[i]), std::to_string(i));
  EXPECT_EQ(std::set<std::string>(locals.begin(), locals.end()).size(), 10u);
}

TEST(SaveImage, NeverWritesThroughALinkOrLeavesAHalfFile) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  std::string doc = home.path("notes/doc.md").string();
  fs::create_directories(home.path("notes/assets"));
  // A dangling link already holds image.png; the save must count the name as taken and use
  // image-1.png, and outside.png staying absent shows the link was not followed.
  fs::create_symlink(home.path("outside.png"), home.path("notes/assets/image.png"));
  auto linked = save(app, "image.png", doc);
  ASSERT_TRUE(linked.ok) << linked.error;
  EXPECT_EQ(linked.value()["src"], "assets/image-1.png");
  EXPECT_FALSE(fs::exists(home.path("outside.png")));

  // prlimit lowers this process's file size limit; the write then fails with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  // The current limits are saved so they can be restored after the failing save; SIGXFSZ is
  // ignored above, so going past the limit fails the write instead of ending the process.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // --fsize=100: sets only the soft limit, to 100 bytes, so the 1000-byte body below cannot fit.
  std::string cmd = "prlimit --pid " + std::to_string(::getpid()) + " --fsize=100:";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto failed = save(app, "big.png", doc, "0", std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "File too large (os error 27)");
  // A write that fails must leave nothing under the final name.
  EXPECT_FALSE(fs::exists(home.path("notes/assets/big.png")));

  home.write("afile", "");
  // The document's folder is a regular file, so no assets folder can be created beneath it.
  auto blocked = save(app, "image.png", home.path("afile/doc.md").string());
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.error, "Not a directory (os error 20)");

  // Untitled documents' pictures never go through a link planted for their folder.
  fs::create_directories(home.path("home/.cache"));
  fs::create_directories(home.path("elsewhere"));
  // One level of the cache path is a link to another folder; the save must refuse it and write
  // nothing through it.
  fs::create_directory_symlink(home.path("elsewhere"), home.path("home/.cache/Penlume"));
  auto planted = save(app, "image.png", "");
  EXPECT_FALSE(planted.ok);
  EXPECT_EQ(planted.error, "Permission denied (os error 13)");
  EXPECT_TRUE(fs::is_empty(home.path("elsewhere")));
}

// uploadMode "off" with an upload asked for returns the same two fields as a plain save.
TEST(SaveImage, UploadAskedFor) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  std::string doc = home.path("doc.md").string();
  std::string local = home.path("assets/image.png").string();
  app.set_settings({{"uploadMode", "off"}});
  EXPECT_EQ(save(app, "image.png", doc, "1").value(), (json{{"local", local}, {"src", "assets/image.png"}}));
  // A mode that names no host (letter case counts) fails the upload; the picture stays.
  app.set_settings({{"uploadMode", "PicGo"}});
  // With an unrecognised mode the reply carries an error text beside local and src, and the
  // picture is still stored, here as image-1.png.
  auto a = save(app, "image.png", doc, "1");
  EXPECT_EQ(a.reply.body, json({{"error", "还没有设置图床，请在“偏好设置 → 图片”里选择上传方式"},
                                {"local", home.path("assets/image-1.png").string()},
                                {"src", "assets/image-1.png"}})
                              .dump());
  // Without an upload request the reply holds only local and src.
  EXPECT_EQ(save(app, "image.png", doc, "0").value().size(), 2u);
}

// A picture that is a file already is copied from its path, under the same naming rules.
TEST(SaveImage, AFileIsCopiedFromItsPath) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  std::string doc = home.path("notes/doc.md").string();
  // 300000 bytes cycling through 0 to 250, so NUL and every byte value up to 250 must survive the
  // copy.
  std::string shot(300000, '\0');
  for (std::size_t i = 0; i < shot.size(); ++i) shot[i] = static_cast<char>(i % 251);
  fs::path source = home.write("Desktop/截图 1.png", shot);
  auto copy = [&](const fs::path& from) {
    return app.call("save_image_file", {{"path", from.string()}, {"name", from.filename().string()}, {"docPath", doc}, {"upload", false}});
  };
  auto first = copy(source);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value(), (json{{"local", home.path("notes/assets/截图_1.png").string()}, {"src", "assets/截图_1.png"}}));
  EXPECT_EQ(testing::TempHome::read(home.path("notes/assets/截图_1.png")), shot);
  // Copying the same file again follows the unique-name rule, with -1 going before the extension.
  EXPECT_EQ(copy(source).value()["src"], "assets/截图_1-1.png");

  ASSERT_EQ(::mkfifo(home.path("Desktop/fifo.png").c_str(), 0644), 0);
  fs::create_directories(home.path("Desktop/folder.png"));
  struct Case {
    const char* what;
    fs::path from;
    std::string error;
  } cases[] = {
      {"a missing file", home.path("Desktop/gone.png"), "No such file or directory (os error 2)"},
      {"a FIFO, at once", home.path("Desktop/fifo.png"), "Invalid argument (os error 22)"},
      {"a folder", home.path("Desktop/folder.png"), "Is a directory (os error 21)"},
  };
  // A FIFO must fail with EINVAL at once instead of waiting for a writer, while a missing path and
  // a folder give their own errors.
  for (const auto& c : cases) {
    auto a = copy(c.from);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error, c.error) << c.what;
  }
  // A failed copy leaves no half picture behind.
  std::vector<std::string> left;
  // Only the two successful copies may remain in the assets folder.
  for (const auto& e : fs::directory_iterator(home.path("notes/assets"))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"截图_1-1.png", "截图_1.png"}));
}

}  // namespace
}  // namespace penlume
