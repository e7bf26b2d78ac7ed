#pragma once
#include <filesystem>
#include <string>

namespace penlume {

// "file:///" and the path's segments, each percent-encoded; a relative path's text unchanged.
std::string file_url(const std::filesystem::path& path);

// How the document `doc_path` (empty: untitled) refers to a picture stored at `image`:
// a relative path with "/" when one leads there, else the picture's "file:" URL.
std::string relative_path(const std::string& doc_path, const std::filesystem::path& image);

}  // namespace penlume
