/*
 * Checks merge_settings against default_settings: a top-level key merges one level deep only when
 * both the stored and the patched values are objects. Any other value, including arrays and
 * objects nested inside those members, replaces the stored one whole. Each table case starts from
 * fresh defaults, applies one patch, then probes JSON pointers for both value and JSON type. The
 * second test shows the one-level rule on bare objects, and the third pins the defaults' keys,
 * their types and a few fixed values.
 */
#include <gtest/gtest.h>

#include "settings/defaults.h"
#include "settings/values.h"

namespace penlume {
namespace {

TEST(MergeSettings, ObjectKeysMergeOneLevelOthersReplaceWhole) {
  struct Case {
    const char* name;
    json patch;
    json expect_at;  // {json pointer: value} after the merge
  };
  const Case cases[] = {
      {"ai member merged, others kept", {{"ai", {{"model", "m2"}}}},
       {{"/ai/model", "m2"}, {"/ai/provider", "deepseek"}, {"/ai/temperature", 0.7}}},
      {"nested array inside ai replaced whole", {{"ai", {{"prompts", {{{"name", "p"}}}}}}},
       {{"/ai/prompts", json::array({{{"name", "p"}}})}, {"/ai/model", "deepseek-chat"}}},
      {"sync member merged", {{"sync", {{"url", "https://dav.example/"}}}},
       {{"/sync/url", "https://dav.example/"}, {"/sync/remoteDir", "Penlume"}, {"/sync/interval", 10}}},
      {"pdf and customUpload merged", {{"pdf", {{"margin", "none"}}}, {"customUpload", {{"field", "img"}}}},
       {{"/pdf/margin", "none"}, {"/pdf/pageSize", "A4"}, {"/customUpload/field", "img"},
        {"/customUpload/urlPath", "data.url"}}},
      {"goals replaced whole", {{"goals", {{"/a.md", 500}}}}, {{"/goals", {{"/a.md", 500}}}}},
      {"ai that is not an object replaces", {{"ai", 5}}, {{"/ai", 5}}},
      {"null stores null", {{"theme", nullptr}}, {{"/theme", nullptr}}},
      {"unknown key kept", {{"listSort", "name"}}, {{"/listSort", "name"}, {"/theme", "github"}}},
      {"number keeps its form", {{"fontSize", 18}, {"lineHeight", 1.5}}, {{"/fontSize", 18}, {"/lineHeight", 1.5}}},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so one case's merge cannot leak into the next.
    json values = default_settings();
    merge_settings(values, c.patch);
    for (const auto& [ptr, want] : c.expect_at.items()) {
      json::json_pointer p(ptr);
      // ASSERT ends the whole test at the first missing pointer rather than letting at() throw on
      // it.
      ASSERT_TRUE(values.contains(p)) << c.name << " " << ptr;
      EXPECT_EQ(values.at(p), want) << c.name << " " << ptr;
      // json equality treats 18 and 18.0 as equal, so the type is compared separately to catch a
      // number changing form, such as lineHeight taking 1.5 over an integer default.
      EXPECT_EQ(values.at(p).type(), want.type()) << c.name << " " << ptr;
    }
  }
}

TEST(MergeSettings, ObjectPatchOverStoredNonObjectReplacesWhole) {
  // Inside ai the nested extra object is replaced, not merged: b takes the place of a, while the
  // sibling model survives the one-level merge.
  json nested = {{"ai", {{"extra", {{"a", 1}}}, {"model", "m"}}}};
  merge_settings(nested, {{"ai", {{"extra", {{"b", 2}}}}}});
  EXPECT_EQ(nested["ai"], json({{"extra", {{"b", 2}}}, {"model", "m"}}));

  // A stored string under sync is replaced by the patch object as given, with no defaults filled
  // in.
  json values = {{"sync", "legacy"}};
  merge_settings(values, {{"sync", {{"url", "u"}}}});
  EXPECT_EQ(values["sync"], json({{"url", "u"}}));

  // With no stored key at all, the patch object is simply stored.
  json missing = json::object();
  merge_settings(missing, {{"pdf", {{"margin", "none"}}}});
  EXPECT_EQ(missing["pdf"], json({{"margin", "none"}}));
}

TEST(DefaultSettings, EveryKeyWithItsType) {
  json d = default_settings();
  const std::pair<const char*, json::value_t> typed[] = {
      {"theme", json::value_t::string},          {"fontSize", json::value_t::number_integer},
      {"editorWidth", json::value_t::number_integer}, {"lineHeight", json::value_t::number_integer},
      {"autoSaveDelay", json::value_t::number_integer}, {"restoreSession", json::value_t::boolean},
      {"recent", json::value_t::array},          {"lastFolder", json::value_t::null},
      {"lastFile", json::value_t::null},         {"session", json::value_t::null},
      {"imageQuality", json::value_t::number_float}, {"imageMaxWidth", json::value_t::number_integer},
      {"customUpload", json::value_t::object},   {"pdf", json::value_t::object},
      {"ai", json::value_t::object},             {"sync", json::value_t::object},
      {"goals", json::value_t::object},          {"largeFileKB", json::value_t::number_integer},
      {"checkUpdate", json::value_t::boolean},   {"recentColors", json::value_t::array},
  };
  for (const auto& [key, type] : typed) {
    ASSERT_TRUE(d.contains(key)) << key;
    EXPECT_EQ(d[key].type(), type) << key;
  }
  // The typed table lists only 20 of the 40 default keys; the count catches a key added or
  // dropped.
  EXPECT_EQ(d.size(), 40u);
  EXPECT_EQ(d["picgoUrl"], "http://127.0.0.1:36677/upload");
  EXPECT_EQ(d["ai"]["temperature"].type(), json::value_t::number_float);
  std::string base = d["ai"]["baseUrl"];
  // rfind from position 0 can only match at the start, so this is a starts-with test; the next
  // line checks the last three characters.
  EXPECT_EQ(base.rfind("https://", 0), 0u);
  EXPECT_EQ(base.substr(base.size() - 3), "/v1");
  EXPECT_EQ(d["sync"].size(), 12u);
  // listSort is not a default even though a merge keeps it when it is stored.
  EXPECT_FALSE(d.contains("listSort"));
  EXPECT_FALSE(d.contains("sidebarWidth"));
}

}  // namespace
}  // namespace penlume
