#pragma once
#include <webkit2/webkit2.h>

#include "shell/asset_table.h"

namespace penlume::shell {

// penlume://app/<path>: the packed page files, each answer carrying the page's policy.
void serve_page_file(WebKitURISchemeRequest* request, const AssetTable& assets);
// asset://localhost/<percent-encoded absolute path>: regular local files, with Range support.
void serve_local_file(WebKitURISchemeRequest* request);

// The Content-Security-Policy of the page's answers.
const char* page_policy();

}  // namespace penlume::shell
