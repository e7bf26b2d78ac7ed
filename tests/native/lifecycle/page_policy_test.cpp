#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/page_scheme.h"

namespace penlume::shell {
namespace {

// Directive name -> its sources, from the page's Content-Security-Policy.
std::map<std::string, std::vector<std::string>> directives() {
  // Sources are split first on ';' and then on whitespace, and the first word is the directive
  // name. A directive with no sources gets no entry.
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream policy(page_policy());
  std::string part;
  while (std::getline(policy, part, ';')) {
    std::stringstream words(part);
    std::string name, source;
    words >> name;
    while (words >> source) out[name].push_back(source);
  }
  return out;
}

// Builds a CSP hash source: the base64 of the text's SHA-256 digest, wrapped as 'sha256-…'.
std::string sha256_source(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

TEST(PagePolicy, ScriptsComeOnlyFromThePageAndNothingMovesItsBase) {
  auto d = directives();
  EXPECT_EQ(d["base-uri"], std::vector<std::string>{"'none'"});
  EXPECT_EQ(d["object-src"], std::vector<std::string>{"'none'"});
  EXPECT_EQ(d["form-action"], std::vector<std::string>{"'none'"});
  ASSERT_FALSE(d["script-src"].empty());
  for (const std::string& source : d["script-src"]) {
    EXPECT_TRUE(source == "penlume://app" || source.rfind("'sha256-", 0) == 0) << source;
  }
  // A missing worker-src passes this loop trivially, because indexing the map yields an empty
  // list.
  for (const std::string& source : d["worker-src"]) EXPECT_TRUE(source == "penlume://app" || source == "blob:") << source;
  EXPECT_EQ(d["frame-src"], std::vector<std::string>{"https:"});
}

TEST(PagePolicy, EveryScriptOfThePageDocumentIsAllowedAndNamedAbsolutely) {
  std::string page = AssetTable::embedded().read("/renderer/index.html").value();
  auto allowed = directives()["script-src"];
  auto has = [&](const std::string& s) { return std::find(allowed.begin(), allowed.end(), s) != allowed.end(); };
  // The body is matched non-greedily up to the first closing tag. The hash therefore covers the
  // exact inline text, whitespace included, and any edit to an inline script needs a matching
  // policy change.
  std::regex script(R"(<script([^>]*)>([\s\S]*?)</script>)");
  std::regex src(R"|(src="([^"]*)")|");
  int scripts = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), script), end; it != end; ++it, ++scripts) {
    std::string attrs = (*it)[1], body = (*it)[2];
    std::smatch m;
    if (std::regex_search(attrs, m, src)) {
      EXPECT_EQ(m[1].str().rfind("penlume://app/", 0), 0u) << m[1];
    } else {
      EXPECT_TRUE(has(sha256_source(body))) << "inline script not in the policy: " << body;
    }
  }
  // Guards against the regex silently matching nothing.
  EXPECT_GT(scripts, 5);
  std::regex sheet(R"|(<link rel="stylesheet" href="([^"]*)")|");
  for (std::sregex_iterator it(page.begin(), page.end(), sheet), end; it != end; ++it) {
    EXPECT_EQ((*it)[1].str().rfind("penlume://app/", 0), 0u) << (*it)[1];
  }
}

}  // namespace
}  // namespace penlume::shell
