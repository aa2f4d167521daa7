#pragma once

// Six Lua globals with which scripts write files and build texts through small integer
// handles: file_open, file_close, file_write over SDK files, and fh_open, fh_close, fh_write
// over text sinks. Files are opened only under "user:" and never through "..".

#include <cstdint>

#include "core/base/str.h"

struct lua_State;

void register_file_functions(lua_State* L);
// Deletes what scripts left open (files are closed, sinks are dropped without closing) and
// numbers handles from 1 again.
void free_file_handles();

// Whether a script may open this name for writing: a "user:" name without "..".
bool is_script_file_name_allowed(const QM50::str& name);

int32_t file_open(QM50::str path, bool for_reading);
void file_close(int32_t handle);
void file_write(int32_t handle, QM50::str text);
int32_t fh_open(QM50::str name, QM50::str kind);
void fh_close(int32_t handle);
void fh_write(int32_t handle, QM50::str text);
