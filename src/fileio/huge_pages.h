#pragma once
#include <string>

namespace penlume {

// Asks for 2 MiB pages under the reserved room of a large buffer, before it is filled: faulting
// tens of mebibytes in 4 KiB pages costs far more than copying into them.
void back_with_huge_pages(std::string& bytes);

}  // namespace penlume
