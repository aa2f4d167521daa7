#pragma once

// The single-instance lock: a name that one process at a time can hold, kept as an abstract
// local socket bound to that name. The lock ends with the process or with CloseInstanceLock.

namespace host {

struct InstanceLock;

// The lock, or null; *alreadyExists is true when another process holds the name.
InstanceLock* CreateInstanceLock(const char* name, bool* alreadyExists);
void CloseInstanceLock(InstanceLock* lock);

}  // namespace host
