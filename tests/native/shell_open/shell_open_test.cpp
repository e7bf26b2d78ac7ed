/*
 * Checks the shell-open helpers and their commands: the URL filter behind open_external, the
 * mailto field filter, the path rule for open_user_dir, and which paths count as openable
 * documents or folders. The ShellOpenCommands fixture points XDG_DATA_DIRS and the session bus at
 * empty places under a temporary HOME and registers the commands. It then calls each body directly
 * through Call, turning a CommandError into an "error: " string, so replies and argument errors
 * compare as text. Each command answers null whatever the desktop does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "main/command_groups.h"
#include "main/user_dir.h"
#include "platform/mail_link.h"
#include "platform/opener.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

TEST(OpenExternal, OnlyWebAndMailAddressesPass) {
  struct Case {
    const char* url;
    bool pass;
  } cases[] = {
      {"https://example.org/a?b", true}, {"HTTPS://Example.org/Path", true}, {"http:x", true},
      {"MailTo:a@b.c", true},            {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
      {"httpx://a", false},              {"http//a", false},                  {"https", false},
      {"", false},                       {" https://a", false},               {"example.org", false},
  };
  // The scheme must be http, https or mailto in any letter case, right at the start and followed
  // by a colon; a leading space, a missing colon or an extra letter fails.
  for (const auto& c : cases) EXPECT_EQ(is_web_or_mail_url(c.url), c.pass) << c.url;
}

TEST(MailLinks, OnlyTheStandardHeaderFieldsReachTheMailProgram) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"mailto:a@b.org", "mailto:a@b.org"},
      {"mailto:a@b.org?attach=/etc/passwd", "mailto:a@b.org"},
      {"MAILTO:a@b.org?Subject=Hi&ATTACH=%2Fetc%2Fpasswd&body=x", "MAILTO:a@b.org?Subject=Hi&body=x"},
      {"mailto:a@b.org?attachment=file:///home/u/.ssh/id_rsa&cc=c@d.org", "mailto:a@b.org?cc=c@d.org"},
      {"mailto:?to=a@b.org&bcc=e@f.org&in-reply-to=%3Cid@x%3E&x-mailer=evil", "mailto:?to=a@b.org&bcc=e@f.org&in-reply-to=%3Cid@x%3E"},
      {"mailto:a@b.org?%61ttach=/etc/passwd&%73ubject=ok", "mailto:a@b.org?%73ubject=ok"},
      {"mailto:a@b.org?attach%3D/etc/passwd&subject%3Dx", "mailto:a@b.org"},
      {"mailto:a@b.org?subject&attach", "mailto:a@b.org"},
      {"mailto:a@b.org?%zzsubject=x&%6=y&body=ok", "mailto:a@b.org?body=ok"},
      {"mailto:a@b.org?subject=a#&attach=/etc/passwd", "mailto:a@b.org?subject=a"},
      {"mailto:a@b.org?&&subject=x&", "mailto:a@b.org?subject=x"},
      {"https://x.org/?attach=/etc/passwd", "https://x.org/?attach=/etc/passwd"},
  };
  // Field names are compared after percent-decoding, so %61ttach goes and %73ubject stays in its
  // original spelling. Names that fail to decode, fields without '=', empty fields and everything
  // after '#' are dropped too, and non-mailto URLs pass unchanged.
  for (const auto& c : cases) EXPECT_EQ(with_standard_mail_fields(c.url), c.want) << c.url;
}

TEST(OpenUserDir, StaysInsideTheDataFolder) {
  const fs::path data = "/home/u/.config/Penlume";
  struct Case {
    std::optional<std::string> sub;
    std::optional<fs::path> want;
  } cases[] = {
      {std::nullopt, data},
      {"history", data / "history"},
      {"state/sub", data / "state/sub"},
      {"./drafts", data / "./drafts"},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"/etc", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  // No sub means the data folder itself; '.' segments are kept as written, while '..' climbing
  // out, an absolute sub or an embedded NUL give no target.
  for (const auto& c : cases) EXPECT_EQ(user_dir_target(data, c.sub), c.want) << c.sub.value_or("<absent>");
}

// Runs one shell-open command as the page would and answers its reply.
struct ShellOpenCommands : ::testing::Test {
  testing::TempHome home;
  AppState state{home.path("data"), Settings{}};
  testing::FakeShell shell;
  CommandTable table;

  // The environment is saved when the fixture is built, before SetUp changes it; TearDown restores
  // an empty saved value as unset.
  std::string saved_dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
  std::string saved_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";

  void SetUp() override {
    // Nothing on the machine may take what the commands hand to the desktop.
    ::setenv("XDG_DATA_DIRS", home.path("no-apps").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path("no-bus").string()).c_str(), 1);
    register_shell_open_commands(table);
  }
  void TearDown() override {
    for (auto [name, value] : {std::pair{"XDG_DATA_DIRS", &saved_dirs}, {"DBUS_SESSION_BUS_ADDRESS", &saved_bus}}) {
      if (value->empty()) ::unsetenv(name);
      else ::setenv(name, value->c_str(), 1);
    }
  }
  std::string run(const std::string& name, json args) {
    Request r;
    r.command = name;
    r.args = std::move(args);
    // Call bundles the request, the state and the fake shell with Args read from the request.
    Call c{r, state, shell, Args(r)};
    try {
      // The command is expected to be registered; the reply body is JSON text, such as "null".
      return table.find(name)->body(c).body;
    } catch (const CommandError& e) {
      return std::string("error: ") + e.what();
    }
  }
};

TEST_F(ShellOpenCommands, OpenUserDirCreatesOnlyInsideTheDataFolder) {
  // A null sub opens the data folder, creating it first.
  EXPECT_EQ(run("open_user_dir", {{"sub", nullptr}}), "null");
  EXPECT_TRUE(fs::is_directory(home.path("data")));
  EXPECT_EQ(run("open_user_dir", {{"sub", "images/new"}}), "null");
  EXPECT_TRUE(fs::is_directory(home.path("data/images/new")));
  // Paths leaving the data folder still answer null, but nothing is created outside it, as the
  // checks below show.
  for (const char* sub : {"../x", "images/../../y", "/tmp/penlume-outside"}) {
    EXPECT_EQ(run("open_user_dir", {{"sub", sub}}), "null") << sub;
  }
  EXPECT_FALSE(fs::exists(home.path("x")));
  EXPECT_FALSE(fs::exists(home.path("y")));
  EXPECT_FALSE(fs::exists("/tmp/penlume-outside"));
}

TEST_F(ShellOpenCommands, AnswerNullWhateverTheSystemDoesAndCheckTheirArguments) {
  EXPECT_EQ(run("show_in_folder", {{"path", home.path("missing.md").string()}}), "null");
  EXPECT_EQ(run("open_external", {{"url", "file:///etc/passwd"}}), "null");
  EXPECT_EQ(run("open_folder_path", {{"path", home.root().string()}}), "null");
  // Missing or mistyped arguments are rejected with the key and command named.
  EXPECT_EQ(run("open_external", json::object()),
            "error: invalid args `url` for command `open_external`: command open_external missing required key url");
  EXPECT_EQ(run("open_user_dir", {{"sub", 3}}),
            "error: invalid args `sub` for command `open_user_dir`: invalid type: integer `3`, expected a string");
}

TEST(OpenFolderPath, OpensDocumentsAndFoldersButNeverPrograms) {
  testing::TempHome home;
  home.write("notes.md", "# notes");
  home.write("pic.png", "\x89PNG\r\n\x1a\n");
  fs::create_directories(home.path("folder"));
  fs::path script = home.write("run.sh", "#!/bin/sh\necho hi\n");
  // With the exec bit added, run.sh counts as a program whatever its name.
  fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
  // No exec bit here, yet this file with a script first line is still refused.
  home.write("plain-script", "#!/bin/sh\necho hi\n");
  home.write("launcher.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n");
  fs::copy_file("/bin/true", home.path("elf-copy"));
  // The copied binary loses its exec bits but is still refused.
  fs::permissions(home.path("elf-copy"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // A .md name on a symlink does not hide that it points at the executable script.
  fs::create_symlink(script, home.path("link-to-script.md"));

  struct Case {
    const char* rel;
    bool openable;
  } cases[] = {
      {"notes.md", true},   {"pic.png", true},        {"folder", true},
      {"run.sh", false},    {"plain-script", false},  {"launcher.desktop", false},
      {"elf-copy", false},  {"link-to-script.md", false}, {"missing", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_openable_document_or_folder(home.path(c.rel).string()), c.openable) << c.rel;
  }
  EXPECT_FALSE(open_path_with_default("notes.md"));  // relative: whose folder would it be?
}

}  // namespace
}  // namespace penlume
