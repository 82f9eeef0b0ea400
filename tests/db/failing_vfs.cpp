/*
 * Wraps SQLite's default VFS so that a test can turn write errors on and off while connections are
 * open. Registration copies the default VFS and swaps its name, file size and open call; each
 * opened file then pairs a small wrapper with the real file, and the method table forwards calls
 * from one to the other. Only the write path looks at the shared flag. Registration has to come
 * before a connection is opened under the new name.
 */
#include "failing_vfs.h"

#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace calvorin::db::test_vfs {
namespace {

std::atomic<bool> g_fail_writes{false};
sqlite3_vfs* g_real = nullptr;
// SQLite keeps a pointer to this object, not a copy, so it has static lifetime.
sqlite3_vfs g_vfs;

// base has to stay the first member: SQLite passes a pointer to it, and the casts treat that as a
// pointer to the whole struct.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;  // lives right after this struct, in the same allocation
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

int shim_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int shim_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}
int shim_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // Tested before forwarding, so a refused write leaves the real file unchanged.
  if (g_fail_writes.load()) return SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int shim_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int shim_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); }
int shim_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), off, n, out);
}
int shim_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), off, p);
}

// Version 3 tells SQLite that the shared-memory and fetch entries are present. The entries are
// positional.
const sqlite3_io_methods kMethods = {
    3,          shim_close,    shim_read,       shim_write,      shim_truncate,  shim_sync,
    shim_file_size, shim_lock, shim_unlock,     shim_check_reserved, shim_file_control,
    shim_sector_size, shim_device, shim_shm_map, shim_shm_lock,  shim_shm_barrier, shim_shm_unmap,
    shim_fetch, shim_unfetch,
};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<ShimFile*>(f);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  // SQLite calls xClose even after a failed open if pMethods is set, so it starts null and then
  // follows what the real open left.
  shim->base.pMethods = nullptr;
  int rc = g_real->xOpen(g_real, name, shim->real, flags, out_flags);
  if (shim->real->pMethods != nullptr) shim->base.pMethods = &kMethods;
  return rc;
}

}  // namespace

void register_failing_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = kFailingVfsName;
    // SQLite allocates this many bytes per file: a 16-byte wrapper and a 120-byte real file would
    // need 136, the real one starting at byte 16.
    g_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_vfs.xOpen = shim_open;
    g_vfs.pNext = nullptr;
    sqlite3_vfs_register(&g_vfs, 0);
  });
}

void set_writes_fail(bool on) { g_fail_writes.store(on); }

}  // namespace calvorin::db::test_vfs
