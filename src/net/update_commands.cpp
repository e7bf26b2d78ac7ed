/*
 * Registers check_update, a blocking command that answers with fetch_update_info's result for the
 * configured feed and this build's version.
 */
#include "main/command_groups.h"
#include "main/version.h"
#include "net/update_check.h"

namespace penlume {

void register_update_commands(CommandTable& t) {
  t.add("check_update", Shape::Blocking, [](Call&) {
    return Reply::of(net::fetch_update_info(net::update_feed_address(), kVersion));
  });
}

}  // namespace penlume
