#pragma once

// The single-instance lock: a name that one process at a time can hold, kept as an abstract
// local socket bound to that name and to the user (another user's copy is no copy of ours). The
// holder listens without ever accepting, so a later start can ask the kernel who holds the name:
// a process of the same user is a running copy; anyone else merely took the name. The lock ends
// with the process or with CloseInstanceLock.

namespace host {

struct InstanceLock;

enum class InstanceLockHolder {
  kNone,        // the lock was taken by this process (or could not be made at all)
  kSameUser,    // another copy of this user holds it
  kOtherProcess // some other process holds the name (another user's, or one that does not answer)
};

// The lock, or null; *holder says who holds the name when it is not this process.
InstanceLock* CreateInstanceLock(const char* name, InstanceLockHolder* holder);
void CloseInstanceLock(InstanceLock* lock);

}  // namespace host
