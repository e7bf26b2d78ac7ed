#pragma once
#include <string>

namespace penlume {

// Asks for 2 MiB pages under the reserved room of a large buffer, before it is filled: faulting
// tens of mebibytes in 4 KiB pages costs far more than copying into them.
void back_with_huge_pages(std::string& bytes);
// Makes every page of a large buffer about to be filled, at once and as 2 MiB pages wherever the
// buffer spans them whole: for a buffer whose allocator hands it over untouched.
void fault_in_ahead(void* data, std::size_t size);

}  // namespace penlume
