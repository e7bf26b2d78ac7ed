#pragma once
#include <string>

namespace penlume {

// True for http:, https: and mailto: addresses, in any letter case.
bool is_web_or_mail_url(const std::string& url);
// Opens a URI with the desktop's default handler; false when nothing could take it.
bool launch_default_for_uri(const std::string& uri);

// Whether an existing path may go to its default handler: a folder, or a regular file that
// is not a program (no execute bit, not an executable, library, script or launcher type).
bool is_openable_document_or_folder(const std::string& path);
// Opens an absolute path that passes the check above with its default handler; anything
// else is dropped (false).
bool open_path_with_default(const std::string& path);
// Shows an existing path selected in the file manager (org.freedesktop.FileManager1), else
// opens the folder that holds it; false when the path is missing or nothing could show it.
bool reveal_in_folder(const std::string& path);

}  // namespace penlume
