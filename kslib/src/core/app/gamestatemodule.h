#ifndef KS_GAMESTATEMODULE_H
#define KS_GAMESTATEMODULE_H

/*
 * Binary interface of a game-state plug-in module (".ksmod").
 *
 * A module is a shared object in the program's own folder whose file name ends in ".ksmod".
 * It exports two functions with C linkage and the platform's C calling convention:
 *
 *   KsGameStateObject* CreateHandler(void);
 *       Called once after loading. Returns the module's handler object, or null to refuse.
 *   void DestroyHandler(KsGameStateObject* object);
 *       Called once with that object before the module is unloaded. The host never frees the
 *       object itself.
 *
 * The object's first member points to a table of plain C function pointers in the handler's
 * slot order. Every call passes the object as its first argument. Texts are NUL-terminated
 * UTF-8 and belong to the caller; they are valid only during the call. The host calls only
 * the entries from OnSetState to QueryPauseGame, on the main thread, in the situations in
 * which it asks its own handlers; DestroyObject and Shutdown are never called through the
 * table (DestroyHandler ends the object). An entry left null answers as the base handler
 * does: false, or the value passed in unchanged. Truth values are int, non-zero meaning true.
 *
 * FilterGetState returns the value to pass on: either the value it was given or a text the
 * module owns that stays valid until the next call into the module; the host copies it at
 * once.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KsGameStateObject KsGameStateObject;

typedef struct KsGameStateTable {
  void (*DestroyObject)(KsGameStateObject* self);                                      /* 0 */
  int (*OnSetState)(KsGameStateObject* self, const char* key, const char* value);      /* 1 */
  const char* (*FilterGetState)(KsGameStateObject* self, const char* key,
                                const char* value);                                    /* 2 */
  int (*QueryRestartMode)(KsGameStateObject* self);                                    /* 3 */
  int (*QueryJumpToMenu)(KsGameStateObject* self);                                     /* 4 */
  int (*QueryMuteGame)(KsGameStateObject* self);                                       /* 5 */
  int (*QueryPauseGame)(KsGameStateObject* self);                                      /* 6 */
  void (*Shutdown)(KsGameStateObject* self);                                           /* 7 */
} KsGameStateTable;

struct KsGameStateObject {
  const KsGameStateTable* table;
  /* module data follows */
};

typedef KsGameStateObject* (*KsCreateHandlerFunction)(void);
typedef void (*KsDestroyHandlerFunction)(KsGameStateObject* object);

#ifdef __cplusplus
}
#endif

#endif /* KS_GAMESTATEMODULE_H */
