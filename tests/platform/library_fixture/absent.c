/* The dependency of needs_absent.c, built only to be linked by name. */
int hk_absent_dependency(void) { return 1; }
