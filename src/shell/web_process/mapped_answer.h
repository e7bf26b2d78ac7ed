#pragma once
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstddef>

namespace penlume::shell {

// The page's ArrayBuffer over the pages of a sealed memory file of `size` bytes, mapped
// copy-on-write: no copy is made and no fresh page is touched, where a copy into a new buffer
// pays a fault for each of its pages. The mapping is in 4 KiB pages where that copy was made
// in 2 MiB ones, so each pass of the page over the bytes costs a little more: measured on this
// kind of machine, about 40 ms per 50 MiB, against 100-200 ms saved on the reading. Null when
// the file cannot be mapped; the descriptor stays the caller's.
JSCValue* mapped_answer(JSCContext* ctx, int fd, std::size_t size);

// A descriptor of its own for the sealed file that `size` bytes at `data` show, when they are
// exactly an answer mapped by mapped_answer and the page has written none of its pages: the
// bytes can then go back to the program as that file, uncopied. -1 otherwise.
int unwritten_answer_file(const void* data, std::size_t size);

// After a large answer, tells the page's engine that earlier ones may be waiting to be
// collected: left alone, it kept answers mapped this way long after the page had let them go
// (half a minute and more, measured), where it collected copies within seconds. Small answers
// do not ask, so that many of them never hasten its full collections.
void ask_for_collection(WebKitWebPage* page, std::size_t answered);

}  // namespace penlume::shell
