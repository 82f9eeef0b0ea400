#pragma once
// A VFS over the default one whose writes can be made to fail, so that tests
// see SQLite's own I/O error.
namespace calvorin::db::test_vfs {

inline constexpr const char* kFailingVfsName = "calvorin_failing";

// Registers the VFS once (not as the default).
void register_failing_vfs();
// While on, every write through the VFS returns SQLITE_IOERR_WRITE.
void set_writes_fail(bool on);

}  // namespace calvorin::db::test_vfs
