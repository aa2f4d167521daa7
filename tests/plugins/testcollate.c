/* A collation plug-in for the tests: orders texts backwards and without regard to ASCII case,
   so that a test can tell its answers from byte order. Built as "kslocale.so"; the variant
   KS_TEST_NO_EXPORT exports no comparison function. */

#include <strings.h>

#ifndef KS_TEST_NO_EXPORT
__attribute__((visibility("default"))) int ksCollate(const char* a, const char* b) { return strcasecmp(b, a); }
#else
__attribute__((visibility("default"))) int ksCompareSomethingElse(const char* a, const char* b) { return strcasecmp(a, b); }
#endif
