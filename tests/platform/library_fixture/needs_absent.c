/* A library that is there but needs one the host does not have: the
   dependency (absent.c) is linked by its name and then left where the host's
   loader never looks (tests/platform/library_test.cpp). */
int hk_absent_dependency(void);
int hk_needs_absent(void) { return hk_absent_dependency(); }
