/*
 * Tests the file_op command through a CommandRunner that has only the file-op commands registered,
 * parsing each JSON reply. Every case gets a fresh Folder, a temporary home with a working folder
 * w, runs its optional setup, compares the reply with the expected one and then runs its optional
 * check on the files left. The operations are create-file, create-folder, exists, rename,
 * duplicate and move. A reply holds a path, an error text, an exists flag, or a path with a
 * notice, and the checks show that refused operations leave existing files as they were.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Members initialize in declaration order, so home exists before run and dir take paths in it. The
// runner's data folder sits outside w, so its files never appear in the listings of w.
struct Folder {
  TempHome home;
  testing::CommandRunner run{home.path("data"), register_file_op_commands};
  fs::path dir = home.path("w");

  Folder() { fs::create_directories(dir); }
  std::string at(const std::string& rel) const { return (dir / rel).string(); }
  void put(const std::string& rel, const std::string& bytes) const { home.write("w/" + rel, bytes); }
  std::string read(const std::string& rel) const { return TempHome::read(dir / rel); }
  // symlink_status makes a dangling link count as present, and the error_code keeps a missing path
  // from throwing.
  bool has(const std::string& rel) const {
    std::error_code ec;
    return fs::symlink_status(dir / rel, ec).type() != fs::file_type::not_found;
  }
  // Every call sends op, a and b; b defaults to JSON null, as exists and duplicate use.
  json op(const std::string& name, const std::string& a, json b = nullptr) {
    return json::parse(run.call("file_op", json{{"op", name}, {"a", a}, {"b", b}}));
  }
};

json path_of(const std::string& p) { return json{{"path", p}}; }
json error_of(const std::string& text) { return json{{"error", text}}; }

// setup and check may be empty. call and reply both take the Folder, so expected paths can be
// built from its temporary dir.
struct Case {
  const char* what;
  std::function<void(Folder&)> setup;
  std::function<json(Folder&)> call;
  std::function<json(Folder&)> reply;
  std::function<void(Folder&)> check;
};

// A fresh Folder per case keeps one case's files from reaching the next.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    if (c.setup) c.setup(f);
    EXPECT_EQ(c.call(f), c.reply(f));
    if (c.check) c.check(f);
  }
}

// Three references to draft.assets and one to draft.assetsy/, a different folder whose name must
// not change.
const std::string kDraft = "![](draft.assets/x.png)\n<img src=\"draft.assets/x.png\">\n[a](draft.assets/x.png) (draft.assetsy/)\n";

TEST(FileOp, CreatesWithCleanNamesAndNeverEmptiesAFile) {
  // An empty name takes the default name and then the first free -N suffix. Slash and colon become
  // underscores, and outer spaces are trimmed. .md is added unless the name has an ending, so
  // note.txt stays as given. Any existing entry, even a dangling link, refuses the name and
  // nothing is written through it. create-folder makes missing parents and takes a null name as
  // the default. A NUL answers with the system error text, and operation names are case-sensitive,
  // so Rename is unknown.
  run_cases({
      {"empty name beside 未命名.md", [](Folder& f) { f.put("未命名.md", "x"); },
       [](Folder& f) { return f.op("create-file", f.at(""), ""); },
       [](Folder& f) { return path_of(f.at("未命名-1.md")); },
       [](Folder& f) { EXPECT_EQ(f.read("未命名.md"), "x"); EXPECT_EQ(f.read("未命名-1.md"), ""); }},
      {"forbidden characters", nullptr, [](Folder& f) { return f.op("create-file", f.at(""), " a/b:c "); },
       [](Folder& f) { return path_of(f.at("a_b_c.md")); }, [](Folder& f) { EXPECT_TRUE(f.has("a_b_c.md")); }},
      {"a Markdown ending stays", nullptr, [](Folder& f) { return f.op("create-file", f.dir.string(), "note.txt"); },
       [](Folder& f) { return path_of(f.at("note.txt")); }, nullptr},
      {"an existing document", [](Folder& f) { f.put("doc.md", "keep"); },
       [](Folder& f) { return f.op("create-file", f.dir.string(), "doc"); },
       [](Folder&) { return error_of("“doc.md” 已存在"); }, [](Folder& f) { EXPECT_EQ(f.read("doc.md"), "keep"); }},
      {"a dangling link holds its name", [](Folder& f) { fs::create_symlink(f.home.path("outside.md"), f.dir / "doc.md"); },
       [](Folder& f) { return f.op("create-file", f.dir.string(), "doc"); },
       [](Folder&) { return error_of("“doc.md” 已存在"); },
       [](Folder& f) { EXPECT_FALSE(fs::exists(f.home.path("outside.md"))); }},
      {"a folder, twice", [](Folder& f) { f.op("create-folder", f.dir.string(), ""); },
       [](Folder& f) { return f.op("create-folder", f.dir.string(), nullptr); },
       [](Folder&) { return error_of("“新建文件夹” 已存在"); }, [](Folder& f) { EXPECT_TRUE(fs::is_directory(f.dir / "新建文件夹")); }},
      {"a folder with missing parents", nullptr, [](Folder& f) { return f.op("create-folder", f.at("p/q"), "r"); },
       [](Folder& f) { return path_of(f.at("p/q/r")); }, [](Folder& f) { EXPECT_TRUE(fs::is_directory(f.dir / "p/q/r")); }},
      {"NUL in a name", nullptr, [](Folder& f) { return f.op("create-file", f.dir.string(), std::string("a\0b", 3)); },
       [](Folder&) { return error_of("Invalid argument (os error 22)"); }, [](Folder& f) { EXPECT_FALSE(f.has("a")); }},
      {"unknown operation", nullptr, [](Folder& f) { return f.op("Rename", f.at("x"), "y"); },
       [](Folder&) { return error_of("未知操作"); }, nullptr},
      {"exists", [](Folder& f) { f.put("e.md", ""); },
       [](Folder& f) { return json::array({f.op("exists", f.at("e.md")), f.op("exists", f.at("none.md"))}); },
       [](Folder&) { return json::array({{{"exists", true}}, {{"exists", false}}}); }, nullptr},
  });
}

TEST(FileOp, RenamesCarryPicturesAndNeverReplace) {
  // GB18030 "中文" and CR LF line ends; the second one also holds a lone CR.
  const std::string gb_clean = "\xD6\xD0\xCE\xC4\r\n![](draft.assets/x.png)\r\n";
  const std::string gb_lone_cr = "\xD6\xD0\r\xCE\xC4\r\n![](draft.assets/x.png)\r\n";
  auto with_pictures = [](const std::string& doc) {
    return [doc](Folder& f) {
      f.put("draft.md", doc);
      f.put("draft.assets/x.png", "png");
    };
  };
  auto rename_draft = [](Folder& f) { return f.op("rename", f.at("draft.md"), "final"); };
  auto final_path = [](Folder& f) { return path_of(f.at("final.md")); };
  // Renaming a document moves its draft.assets folder to final.assets and rewrites references to
  // it, keeping the document's encoding, line ends and untouched bytes. When final.assets already
  // exists, the document moves alone, unchanged. The old ending is added unless the new name
  // already ends with it: cover becomes cover.png, report.doc becomes report.doc.md. A rename
  // never replaces another file. A case-only rename goes ahead when the new name is absent or is a
  // hard link of the same file.
  run_cases({
      {"pictures follow, every reference follows them", with_pictures(kDraft), rename_draft, final_path,
       [](Folder& f) {
         EXPECT_EQ(f.read("final.md"),
                   "![](final.assets/x.png)\n<img src=\"final.assets/x.png\">\n[a](final.assets/x.png) (draft.assetsy/)\n");
         EXPECT_EQ(f.read("final.assets/x.png"), "png");
         EXPECT_FALSE(f.has("draft.assets"));
       }},
      {"final.assets present: document only",
       [&](Folder& f) {
         with_pictures(kDraft)(f);
         f.put("final.assets/y.png", "y");
       },
       rename_draft, final_path,
       [](Folder& f) {
         EXPECT_EQ(f.read("final.md"), kDraft);
         EXPECT_TRUE(f.has("draft.assets/x.png"));
       }},
      {"GB18030 CR LF: only references change", with_pictures(gb_clean), rename_draft, final_path,
       [&](Folder& f) { EXPECT_EQ(f.read("final.md"), "\xD6\xD0\xCE\xC4\r\n![](final.assets/x.png)\r\n"); }},
      {"a lone CR stays where it was", with_pictures(gb_lone_cr), rename_draft, final_path,
       [&](Folder& f) {
         // The lone CR stays between the two characters; only the reference's bytes are rewritten.
         EXPECT_EQ(f.read("final.md"), "\xD6\xD0\r\xCE\xC4\r\n![](final.assets/x.png)\r\n");
         EXPECT_TRUE(f.has("final.assets/x.png"));
       }},
      {"encoded references of a Chinese name",
       [](Folder& f) {
         // A percent-encoded reference is rewritten with the percent-encoded new name and a raw
         // one with the raw name; %2E before assets is matched, then written back as a plain dot.
         f.put("中文.md", "![](%E4%B8%AD%E6%96%87.assets/x.png) ![](中文.assets/y.png) (%E4%B8%AD%E6%96%87%2Eassets/z)\n");
         f.put("中文.assets/x.png", "");
       },
       [](Folder& f) { return f.op("rename", f.at("中文.md"), "新名"); },
       [](Folder& f) { return path_of(f.at("新名.md")); },
       [](Folder& f) {
         EXPECT_EQ(f.read("新名.md"),
                   "![](%E6%96%B0%E5%90%8D.assets/x.png) ![](新名.assets/y.png) (%E6%96%B0%E5%90%8D.assets/z)\n");
       }},
      {"a GB18030 document naming its Chinese folder in its own bytes",
       [](Folder& f) {
         // The reference is in the document's own GB18030 bytes, and the new folder name is
         // written back in that encoding.
         f.put("中文.md", "![](\xD6\xD0\xCE\xC4.assets/x.png)\r\n");
         f.put("中文.assets/x.png", "");
       },
       [](Folder& f) { return f.op("rename", f.at("中文.md"), "新名"); },
       [](Folder& f) { return path_of(f.at("新名.md")); },
       [](Folder& f) {
         EXPECT_EQ(f.read("新名.md"), "![](\xD0\xC2\xC3\xFB.assets/x.png)\r\n");
         EXPECT_TRUE(f.has("新名.assets/x.png"));
       }},
      {"a folder keeps its name as given",
       [](Folder& f) {
         f.put("d/a.md", "");
         f.put("d.assets/p.png", "");
       },
       [](Folder& f) { return f.op("rename", f.at("d"), "e"); }, [](Folder& f) { return path_of(f.at("e")); },
       [](Folder& f) { EXPECT_TRUE(f.has("e/a.md") && f.has("d.assets/p.png")); }},
      {"endings", [](Folder& f) { f.put("picture.png", ""); f.put("notes.md", ""); },
       [](Folder& f) {
         // picture.png renamed to cover keeps its .png; notes.md renamed to report.doc still gets
         // .md.
         return json::array({f.op("rename", f.at("picture.png"), "cover"), f.op("rename", f.at("notes.md"), "report.doc")});
       },
       [](Folder& f) { return json::array({path_of(f.at("cover.png")), path_of(f.at("report.doc.md"))}); }, nullptr},
      {"a name of spaces", [](Folder& f) { f.put("a.md", ""); },
       [](Folder& f) { return f.op("rename", f.at("a.md"), "   "); }, [](Folder&) { return error_of("名称不能为空"); },
       nullptr},
      {"onto another document", [](Folder& f) { f.put("a.md", "a"); f.put("b.md", "b"); },
       [](Folder& f) { return f.op("rename", f.at("a.md"), "b"); }, [](Folder&) { return error_of("“b.md” 已存在"); },
       [](Folder& f) { EXPECT_EQ(f.read("a.md") + f.read("b.md"), "ab"); }},
      {"case only, Notes.md absent", [](Folder& f) { f.put("notes.md", "n"); },
       [](Folder& f) { return f.op("rename", f.at("notes.md"), "Notes"); },
       [](Folder& f) { return path_of(f.at("Notes.md")); },
       [](Folder& f) {
         // Exactly one entry shows the file was renamed, not copied.
         EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator()), 1);
         EXPECT_EQ(f.read("Notes.md"), "n");
       }},
      {"case only, Notes.md another file", [](Folder& f) { f.put("notes.md", "n"); f.put("Notes.md", "N"); },
       [](Folder& f) { return f.op("rename", f.at("notes.md"), "Notes"); },
       [](Folder&) { return error_of("“Notes.md” 已存在"); },
       [](Folder& f) { EXPECT_EQ(f.read("notes.md") + f.read("Notes.md"), "nN"); }},
      {"case only, Notes.md a link of the same file",
       [](Folder& f) {
         f.put("notes.md", "n");
         // The hard link makes Notes.md the same file as notes.md, so taking that name replaces
         // nothing.
         fs::create_hard_link(f.dir / "notes.md", f.dir / "Notes.md");
       },
       [](Folder& f) { return f.op("rename", f.at("notes.md"), "Notes"); },
       [](Folder& f) { return path_of(f.at("Notes.md")); },
       [](Folder& f) { EXPECT_EQ(f.read("Notes.md"), "n"); }},
  });
}

// Each row: a document's bytes, and what they become once draft.md is renamed final.md; no
// answer means its reference cannot be rewritten: the folder stays and the reply names it.
struct ReferenceForm {
  const char* what;
  std::string before;
  std::optional<std::string> after;
  // The reference as it appears in the notice; left empty when after is set.
  std::string named = {};
};

// Writes the UTF-16LE mark, then each byte followed by a zero byte; this is right only for ASCII
// input.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(FileOp, RenameRewritesEveryFormOfReferenceOrLeavesTheFolder) {
  // Rewritten forms: image links, tags quoted or unquoted in any case, angle-bracket destinations
  // with spaces, ./ prefixes, reference definitions, srcset and CSS url(), plain text, and a
  // differently cased name with %2E, written back as final.assets. A path into another folder
  // called draft.assets is left alone. An entity, a backslash escape or a path through the parent
  // name the folder in ways that are not rewritten, so the document is renamed with its bytes
  // unchanged, the folder stays, and a notice is added.
  const std::vector<ReferenceForm> forms = {
      {"image", "![](draft.assets/x.png)", "![](final.assets/x.png)"},
      {"quoted tag", "<img src=\"draft.assets/x.png\">", "<img src=\"final.assets/x.png\">"},
      {"unquoted upper-case tag", "<IMG SRC=draft.assets/x.png>", "<IMG SRC=final.assets/x.png>"},
      {"angle brackets", "![](<draft.assets/my x.png>)", "![](<final.assets/my x.png>)"},
      {"dot slash", "![](./draft.assets/x.png)", "![](./final.assets/x.png)"},
      {"reference definition", "![a][1]\n\n[1]: draft.assets/x.png 'title'", "![a][1]\n\n[1]: final.assets/x.png 'title'"},
      {"srcset and CSS", "<img srcset=\"draft.assets/x.png 1x, draft.assets/y.png 2x\" style=\"background:url(draft.assets/z.png)\">",
       "<img srcset=\"final.assets/x.png 1x, final.assets/y.png 2x\" style=\"background:url(final.assets/z.png)\">"},
      {"plain text", "见 draft.assets/x.png", "见 final.assets/x.png"},
      {"letter case and %2E", "![](Draft%2Eassets/x.png)", "![](final.assets/x.png)"},
      {"lone CR and invalid bytes stay", "a\rb\xff\n![](draft.assets/x.png)\r\n", "a\rb\xff\n![](final.assets/x.png)\r\n"},
      {"a UTF-8 mark", "\xEF\xBB\xBF![](draft.assets/x.png)", "\xEF\xBB\xBF![](final.assets/x.png)"},
      {"UTF-16LE", utf16le("![](draft.assets/x)"), utf16le("![](final.assets/x)")},
      {"another folder of that name", "![](sub/draft.assets/x.png)", "![](sub/draft.assets/x.png)"},
      {"an entity", "![](draft&#46;assets/x.png)", std::nullopt, "draft.assets/x.png"},
      {"a backslash escape", "![](draft\\.assets/x.png)", std::nullopt, "draft.assets/x.png"},
      {"through the parent folder", "![](../w/draft.assets/x.png)", std::nullopt, "../w/draft.assets/x.png"},
  };
  for (const ReferenceForm& form : forms) {
    SCOPED_TRACE(form.what);
    Folder f;
    f.put("draft.md", form.before);
    f.put("draft.assets/x.png", "png");
    json reply = f.op("rename", f.at("draft.md"), "final");
    if (form.after) {
      EXPECT_EQ(reply, path_of(f.at("final.md")));
      EXPECT_EQ(f.read("final.md"), *form.after);
      EXPECT_TRUE(f.has("final.assets/x.png") && !f.has("draft.assets"));
    } else {
      // The notice quotes the reference in its read form: draft&#46;assets/x.png and
      // draft\.assets/x.png both appear as draft.assets/x.png.
      EXPECT_EQ(reply, (json{{"notice", "“draft.assets” 未随文档改名：引用 “" + form.named + "” 无法改写"},
                             {"path", f.at("final.md")}}));
      EXPECT_EQ(f.read("final.md"), form.before);
      EXPECT_TRUE(f.has("draft.assets/x.png") && !f.has("final.assets"));
    }
  }
}

TEST(FileOp, DuplicatesAndMovesIntoFreeNamesOnly) {
  // Each duplicate takes the copy suffix, and later ones add -1, then -2, to it. A folder cannot
  // be duplicated and answers with the system error text. A move into the folder the file is
  // already in, given with a trailing slash, answers the unchanged path. A move onto an existing
  // name is refused, and a folder moves whole but not into its own subfolder.
  run_cases({
      {"duplicate three times", [](Folder& f) { f.put("notes.md", "body"); },
       [](Folder& f) {
         json out = json::array();
         for (int i = 0; i < 3; ++i) out.push_back(f.op("duplicate", f.at("notes.md")));
         return out;
       },
       [](Folder& f) {
         return json::array({path_of(f.at("notes 副本.md")), path_of(f.at("notes 副本-1.md")), path_of(f.at("notes 副本-2.md"))});
       },
       [](Folder& f) { EXPECT_EQ(f.read("notes 副本-2.md"), "body"); }},
      {"a folder cannot be duplicated", [](Folder& f) { fs::create_directories(f.dir / "d"); },
       [](Folder& f) { return f.op("duplicate", f.at("d")); }, [](Folder&) { return error_of("Is a directory (os error 21)"); },
       [](Folder& f) { EXPECT_FALSE(f.has("d 副本")); }},
      {"move onto its own folder", [](Folder& f) { f.put("a.md", "a"); },
       [](Folder& f) { return f.op("move", f.at("a.md"), f.dir.string() + "/"); },
       [](Folder& f) { return path_of(f.at("a.md")); }, [](Folder& f) { EXPECT_EQ(f.read("a.md"), "a"); }},
      {"move onto an existing name", [](Folder& f) { f.put("a.md", "a"); f.put("sub/a.md", "other"); },
       [](Folder& f) { return f.op("move", f.at("a.md"), f.at("sub")); },
       [](Folder&) { return error_of("目标文件夹里已有 “a.md”"); },
       [](Folder& f) { EXPECT_EQ(f.read("a.md") + f.read("sub/a.md"), "aother"); }},
      {"move a folder", [](Folder& f) { f.put("d/a.md", "a"); fs::create_directories(f.dir / "sub"); },
       [](Folder& f) { return f.op("move", f.at("d"), f.at("sub")); }, [](Folder& f) { return path_of(f.at("sub/d")); },
       [](Folder& f) { EXPECT_EQ(f.read("sub/d/a.md"), "a"); }},
      {"move a folder into itself", [](Folder& f) { f.put("d/in/a.md", "a"); },
       [](Folder& f) { return f.op("move", f.at("d"), f.at("d/in")); },
       [](Folder&) { return error_of("Invalid argument (os error 22)"); },
       [](Folder& f) { EXPECT_EQ(f.read("d/in/a.md"), "a"); }},
  });
}

}  // namespace
}  // namespace penlume
