#pragma once

// A disk that fills up on demand for tests of the preferences database: SQLite's default file
// layer wrapped so that, while full_disk::gFull is set, every write to a file answers "database
// or disk is full", while full_disk::gRoom is not negative the disk takes that many bytes more
// and then answers so (a nearly full disk: a journal's first bytes fit, a database page does
// not), and while full_disk::gNoNewFiles is set no file can be made (a read-only folder, which a
// test run as root could write all the same). UseFullDiskLayer registers it once as the
// program's default file layer.

#include <sqlite3.h>
#include <unistd.h>

namespace full_disk {

inline bool gFull = false;
// While not negative: the bytes the disk still takes; a write that does not fit is refused.
inline long long gRoom = -1;
// While set, no file is created (a read-only folder): opening a file that is not there fails.
inline bool gNoNewFiles = false;
inline sqlite3_vfs* gRealVfs = nullptr;

struct FullDiskFile {
  sqlite3_file base;
  sqlite3_file* real;  // the wrapped file, allocated right behind this header
};

inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FullDiskFile*>(f)->real; }
inline int FdClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
inline int FdRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); }
inline int FdWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  if (gFull || (gRoom >= 0 && n > gRoom)) return SQLITE_FULL;
  if (gRoom >= 0) gRoom -= n;
  return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
inline int FdTruncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
inline int FdSync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
inline int FdFileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
inline int FdLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
inline int FdUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
inline int FdCheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
inline int FdFileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
inline int FdSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int FdDeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

inline const sqlite3_io_methods kFullDiskMethods = {
    1, FdClose, FdRead, FdWrite, FdTruncate, FdSync, FdFileSize, FdLock, FdUnlock, FdCheckReservedLock,
    FdFileControl, FdSectorSize, FdDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

inline int FdOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* wrapper = reinterpret_cast<FullDiskFile*>(file);
  if (gNoNewFiles && name && (flags & SQLITE_OPEN_CREATE) && access(name, F_OK) != 0) {
    wrapper->base.pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  wrapper->base.pMethods = nullptr;
  const int rc = gRealVfs->xOpen(gRealVfs, name, wrapper->real, flags, outFlags);
  if (wrapper->real->pMethods) wrapper->base.pMethods = &kFullDiskMethods;
  return rc;
}

inline void UseFullDiskLayer() {
  static sqlite3_vfs vfs;
  if (gRealVfs) return;
  gRealVfs = sqlite3_vfs_find(nullptr);
  vfs = *gRealVfs;
  vfs.iVersion = 1;
  vfs.zName = "fulldisk";
  vfs.szOsFile = int(sizeof(FullDiskFile)) + gRealVfs->szOsFile;
  vfs.xOpen = FdOpen;
  vfs.pAppData = nullptr;
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace full_disk
