/*
 * Builds the single CommandTable that holds every command group, by calling each group's register
 * function on one fresh table.
 */
#include "main/all_commands.h"

#include "main/command_groups.h"

namespace penlume {

CommandTable all_commands() {
  CommandTable t;
  // Each call adds its group to the same table `t`; a group left out of this list is missing from
  // the returned table.
  register_platform_info(t);
  register_document_commands(t);
  register_lifecycle_commands(t);
  register_shell_open_commands(t);
  register_draft_commands(t);
  register_history_commands(t);
  register_startup_command(t);
  register_settings_commands(t);
  register_default_save_path(t);
  register_folder_commands(t);
  register_list_commands(t);
  register_ai_commands(t);
  register_ai_models(t);
  register_update_commands(t);
  register_image_ref_commands(t);
  register_export_commands(t);
  register_clipboard_image_commands(t);
  register_watch_commands(t);
  register_file_op_commands(t);
  register_search_commands(t);
  register_http_request(t);
  register_kv_commands(t);
  register_upload_commands(t);
  return t;
}

}  // namespace penlume
