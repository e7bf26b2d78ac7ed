#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sealed_bytes.h"

namespace penlume {

enum class WriteRoute {
  Atomic,  // temporary file beside the target, then rename
  Direct,  // the folder refused a new file but the target was writable: rewritten in place
};

// Called on the Direct route only, while the target still holds its old bytes: a crash
// mid-write would lose them, so a document's caller keeps them elsewhere first.
using BeforeInPlace = std::function<void()>;

// Who may read the new file: whoever could read the target (a new target: as the umask gives),
// or its owner alone, from the moment it appears. A target reached through a link keeps its mode.
enum class Readers { AsTarget, OwnerOnly };

// Replaces `target` with `bytes` so that a crash leaves the old file or the new one: a
// private temporary file beside the target, flushed, given the target's mode and owner,
// renamed over it, the folder synced. A symbolic link is followed and stays; a target without
// write permission is refused. Temporaries that killed writers left in the folder are removed
// first. Bytes that are a sealed file are copied from it by the kernel. Throws std::system_error
// with the error of the last attempt.
WriteRoute write_atomic(const std::filesystem::path& target, const SourceBytes& bytes,
                        const BeforeInPlace& before_in_place = {}, Readers readers = Readers::AsTarget);

// The same for the file `name` of the open folder `dir`, following nothing: a link standing at
// `name` is refused (ELOOP), like a folder (EISDIR) or a FIFO (EINVAL), and is never written
// through. For writes whose path came from outside.
WriteRoute write_atomic_at(int dir, const std::string& name, const SourceBytes& bytes);

// The same as write_atomic_at for bytes that arrive in pieces: the temporary is made (with the
// target's attributes) when constructed, filled by `write`, and renamed over `name` by `commit`.
// Dropped without a commit, it leaves the target as it was and removes the temporary. There is no
// in-place route: a folder that refuses new files refuses this write. `dir` stays open while the
// writer lives. Throws std::system_error.
class AtomicWriter {
 public:
  AtomicWriter(int dir, std::string name);
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  void write(std::string_view piece);
  void commit();

 private:
  void drop();
  int dir_;
  std::string name_;
  std::string tmp_;
  int fd_ = -1;
};

}  // namespace penlume
