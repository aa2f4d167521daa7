#pragma once

// The per-user file side of saved games: the encoding of a user name into file names, and the
// jobs that delete a user's developer plain copies or move them to the user's new name.

#include "core/base/str.h"

// Every byte outside [a-z0-9] becomes "-" and two lower-case hex digits ("Bob" -> "-42ob"), so
// distinct names never share an encoding and no encoding holds "/", ".", "_" or a capital.
QM50::str pers_encode_user_name(const QM50::str& name);
// The encoded name of the current profile user (the user value "name"); empty without a
// profile store.
QM50::str pers_current_user_prefix();

// A job run on one file name of the user folder.
class pers_files_task {
 public:
  virtual ~pers_files_task() = default;
  virtual void run(const QM50::str& file) = 0;
};

class delete_work : public pers_files_task {
 public:
  void run(const QM50::str& file) override;
};

// Moves a file to the name with the first occurrence of the old prefix replaced by the new one:
// the new file is written whole before the old one is deleted, and the old one stays when the
// copy fails.
class rename_work : public pers_files_task {
 public:
  rename_work(const QM50::str& old_prefix, const QM50::str& new_prefix);
  void run(const QM50::str& file) override;

 private:
  QM50::str mOldPrefix;
  QM50::str mNewPrefix;
};

// Runs the job on every file directly in the user folder whose name begins with the prefix. A
// prefix holding "user:" is used as it stands; any other becomes lower-case "user:" + prefix +
// "_". Returns the number of files the job ran on.
int pers_for_each_user_file(const QM50::str& prefix, pers_files_task& job);
// Deletes the plain copies of exactly this user (by user name).
void pers_delete_save_set(const QM50::str& user_name);
// Deletes the files whose names begin with a full "user:" prefix (the manager's own set).
void pers_delete_user_files(const QM50::str& prefix);
// Moves this user's plain copies to the new name.
void pers_rename_save_set(const QM50::str& old_name, const QM50::str& new_name);
