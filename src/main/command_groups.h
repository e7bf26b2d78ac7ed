/*
 * Declares one registration function per command group. Each function adds its group's commands,
 * with a Shape and a body, to the CommandTable it is given. CommandTable::add replaces any entry
 * of the same name. So if two groups register one name, the group registered later decides which
 * body runs.
 */
#pragma once
#include "main/dispatcher.h"

namespace penlume {

// One registration function per command group; all_commands.cpp calls each.
void register_platform_info(CommandTable& t);
void register_document_commands(CommandTable& t);
void register_lifecycle_commands(CommandTable& t);
void register_shell_open_commands(CommandTable& t);
void register_draft_commands(CommandTable& t);
void register_history_commands(CommandTable& t);
void register_startup_command(CommandTable& t);
void register_settings_commands(CommandTable& t);
void register_default_save_path(CommandTable& t);
void register_folder_commands(CommandTable& t);
void register_list_commands(CommandTable& t);
void register_ai_commands(CommandTable& t);
void register_ai_models(CommandTable& t);
void register_update_commands(CommandTable& t);
void register_image_ref_commands(CommandTable& t);
void register_export_commands(CommandTable& t);
void register_clipboard_image_commands(CommandTable& t);
void register_watch_commands(CommandTable& t);
void register_file_op_commands(CommandTable& t);
void register_search_commands(CommandTable& t);
void register_http_request(CommandTable& t);
void register_kv_commands(CommandTable& t);
void register_upload_commands(CommandTable& t);

}  // namespace penlume
