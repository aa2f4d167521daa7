/* A game-state plug-in module for the tests: built as a shared object with the ".ksmod"
 * suffix. It consumes "consume", appends "+m" to reads of "modules", answers reads of
 * "plugin", reports a restart once after "restart" was set and a mute while "plugin-mute" is
 * non-zero. Built with KS_TEST_NO_DESTROY it lacks DestroyHandler; with KS_TEST_REFUSE its
 * CreateHandler refuses. */
#include <stdlib.h>
#include <string.h>

#include "core/app/gamestatemodule.h"

#define KS_EXPORT __attribute__((visibility("default")))

typedef struct TestObject {
  KsGameStateObject base;
  int restartPending;
  int muted;
  char filtered[256];
} TestObject;

static int gLiveObjects = 0;
static int gSetCalls = 0;
static char gLastKey[128];

static int OnSetState(KsGameStateObject* self, const char* key, const char* value) {
  TestObject* object = (TestObject*)self;
  ++gSetCalls;
  strncpy(gLastKey, key, sizeof gLastKey - 1);
  if (strcmp(key, "restart") == 0) object->restartPending = 1;
  if (strcmp(key, "plugin-mute") == 0) object->muted = atoi(value) != 0;
  return strcmp(key, "consume") == 0;
}

static const char* FilterGetState(KsGameStateObject* self, const char* key, const char* value) {
  TestObject* object = (TestObject*)self;
  if (strcmp(key, "plugin") == 0) return "from-plugin";
  if (strcmp(key, "modules") == 0) {
    size_t n = strlen(value);
    if (n > sizeof object->filtered - 3) n = sizeof object->filtered - 3;
    memcpy(object->filtered, value, n);
    memcpy(object->filtered + n, "+m", 3);
    return object->filtered;
  }
  return value;
}

static int QueryRestartMode(KsGameStateObject* self) {
  TestObject* object = (TestObject*)self;
  int answer = object->restartPending;
  object->restartPending = 0;
  return answer;
}

static int QueryMuteGame(KsGameStateObject* self) { return ((TestObject*)self)->muted; }

static const KsGameStateTable kTable = {
    NULL, OnSetState, FilterGetState, QueryRestartMode, NULL, QueryMuteGame, NULL, NULL,
};

KS_EXPORT KsGameStateObject* CreateHandler(void) {
#ifdef KS_TEST_REFUSE
  (void)kTable;
  return NULL;
#else
  TestObject* object = (TestObject*)calloc(1, sizeof(TestObject));
  if (object == NULL) return NULL;
  object->base.table = &kTable;
  ++gLiveObjects;
  return &object->base;
#endif
}

#ifndef KS_TEST_NO_DESTROY
KS_EXPORT void DestroyHandler(KsGameStateObject* object) {
  if (object == NULL) return;
  --gLiveObjects;
  free(object);
}
#endif

KS_EXPORT int TestModuleLiveObjects(void) { return gLiveObjects; }
KS_EXPORT int TestModuleSetCalls(void) { return gSetCalls; }
KS_EXPORT const char* TestModuleLastKey(void) { return gLastKey; }
